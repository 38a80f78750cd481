#include "z3d/gl_call_counts.h"

namespace zelk {

GlCallCounts glCallCounts;

}  // namespace zelk
