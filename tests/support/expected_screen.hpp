#pragma once
#include <string>

#include "console/screen.hpp"

namespace tarvosian::test_support {

// The screen model after the whole program has run on `keys` in-process, with
// its real painters and dice: what a terminal must show after the same keys.
ScreenModel screen_after(const std::string& keys);

}  // namespace tarvosian::test_support
