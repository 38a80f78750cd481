// Platform contract: the program's entry. The backend owns the real entry point (WinMain on Windows,
// main elsewhere) and calls zelkMain, which the application defines, with the module's instance handle.
#pragma once
#include "platform/system.h"

int zelkMain(plat::InstanceHandle instance);
