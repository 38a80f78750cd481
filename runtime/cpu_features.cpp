#include "runtime/cpu_features.h"

namespace zelk {

bool processorHasAvx2()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2 = [] {
        // Perhaps before main, before the run time has looked at the processor itself.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2;
#else
    return false;
#endif
}

}  // namespace zelk
