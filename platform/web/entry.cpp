#include "platform/entry.h"

// Under the page's build this runs on a worker of its own (the browser's thread stays free for the
// page), so the program's blocking waits are plain waits.
int main() { return zelkMain(plat::moduleHandle()); }
