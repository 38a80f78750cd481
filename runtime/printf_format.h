// ZELK_PRINTF(f, a) after a declaration: the compiler checks the arguments from parameter a on against
// the printf-style format string in parameter f (both counted from 1).
#pragma once

#if defined(__GNUC__)
#define ZELK_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define ZELK_PRINTF(f, a)
#endif
