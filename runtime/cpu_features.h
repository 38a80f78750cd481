// What the processor offers beyond the targets' baseline, for the code that has a faster path for it
// (the decoder's wide vectors, the mixer's kernels). One answer for the whole run, whoever asks first.
#pragma once

namespace zelk {

// Whether AVX2 may run: the processor has it and the system saves the 256-bit registers. Always false
// on targets other than x86. May be called before main.
bool processorHasAvx2();

}  // namespace zelk
