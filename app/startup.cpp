// The entry point: the start-up sequence on the main thread. Each failing step ends the process
// through errorExit with its own message; nothing after it runs.
#include "app/shell/shell.h"
#include "files/file_layer.h"
#include "platform/entry.h"

namespace {

constexpr const char* kModuleFile = "Files\\ZORODO03.IT";

}  // namespace

int zelkMain(plat::InstanceHandle)
{
    using namespace zelk;

    if (!startClock()) errorExit("Your hardware does not support a high resolution timer");

    const unsigned char* moduleBytes = openFile(kModuleFile);
    if (!moduleBytes) errorExit("Could not open the music module file \"Files\\ZORODO03.IT\"");
    closeFile(moduleBytes);

    errorExit(nullptr);
}
