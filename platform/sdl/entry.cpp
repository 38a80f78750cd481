/*
 * Passes the module handle to zelkMain, whose result becomes the exit status.
 */
#include "platform/entry.h"

int main() { return zelkMain(plat::moduleHandle()); }
