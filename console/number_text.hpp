#pragma once
#include <string>

namespace tarvosian {

// The decimal text of a single-precision value: a sign position (blank or "-"),
// then at most 7 significant digits, rounded half up from the value's exact
// decimal expansion, plainly or as d.ddddddE+xx; no "0" before a point and no
// trailing blank. 16777216 gives " 1.677722E+07", -1 gives "-1".
std::string format_number(float value);

}  // namespace tarvosian
