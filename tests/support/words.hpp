#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvosian::test_support {

// The words of a text as a reader hears them: what the blanks part.
inline std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        if (c != ' ') {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

}  // namespace tarvosian::test_support
