/*
 * Hands Windows' WinMain over to zelkMain, passing only the module instance.
 */
#include "platform/entry.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return zelkMain(instance); }
