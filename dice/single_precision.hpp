#pragma once
#include <cfloat>

namespace tarvosian {

// The value as an IEEE binary32 number, whatever the floating-point unit. An
// x87 unit (i386) keeps a float's sums in 80-bit registers, and GCC's C++ does
// not round them at a cast, an assignment or a return (it has no
// -fexcess-precision=standard for C++ before GCC 13): 2^24 + 5 would then
// leave a function as itself, not as 2^24 + 4. A store to memory rounds it.
// Every other unit rounds each operation already.
inline float rounded_to_single(float value) {
#if FLT_EVAL_METHOD == 0
    return value;
#else
    const volatile float stored = value;
    return stored;
#endif
}

}  // namespace tarvosian
