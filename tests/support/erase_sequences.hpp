#pragma once
#include <cstddef>
#include <string_view>

namespace tarvosian::test_support {

// Whether `bytes` hold an erase in display or in line: ESC [ ... J or ESC [ ... K.
inline bool contains_erase(std::string_view bytes) {
    for (std::size_t at = 0; (at = bytes.find("\x1b[", at)) != std::string_view::npos;) {
        at += 2;
        while (at < bytes.size() && ((bytes[at] >= '0' && bytes[at] <= '9') || bytes[at] == ';')) ++at;
        if (at < bytes.size() && (bytes[at] == 'J' || bytes[at] == 'K')) return true;
    }
    return false;
}

}  // namespace tarvosian::test_support
