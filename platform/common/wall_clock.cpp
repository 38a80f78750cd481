// The wall clock is portable: a steady clock read against the time noted when the process started.
#include "platform/wall_clock.h"

#include <chrono>

namespace plat {

namespace {
const std::chrono::steady_clock::time_point processStart = std::chrono::steady_clock::now();
}

int32_t wallClockMilliseconds()
{
    auto elapsed = std::chrono::steady_clock::now() - processStart;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return static_cast<int32_t>(static_cast<uint32_t>(ms));
}

}  // namespace plat
