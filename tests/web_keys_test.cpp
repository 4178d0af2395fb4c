// The keys of a browser's key events, each of which is decoded whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/web/key_event.hpp"

namespace tarvosian {
namespace {

// Decodes a run of browser key events into one string of keys, which a table of cases compares
// with the expected keys. One decoder serves the whole run, so bytes it held back from one event
// would change the keys of the next.
std::string keys_of(const std::vector<std::string>& events) {
    KeyDecoder decoder;
    std::string keys;
    for (const std::string& event : events) decode_key_event(decoder, event, keys);
    return keys;
}

TEST(WebKeyEvents, EachEventIsWholeAndNothingWaitsForTheNext) {
    struct Case {
        const char* what;
        std::vector<std::string> events;
        std::string keys;
    };
    // Expected keys holding a zero byte are built by length, because a plain "\0" literal would
    // become an empty std::string.
    const Case cases[] = {
        {"the Escape key at once", {"\x1b"}, "\x1b"},
        {"Escape, then e a moment later: e rolls", {"\033", "e"}, "\033e"},
        {"Alt+e", {"\033e"}, std::string(1, '\0')},
        {"Alt+comma gives nothing", {"\x1b,"}, ""},
        {"the Up arrow", {"\x1b[A"}, std::string(1, '\0')},
        {"Escape, [ and A typed one by one are three keys", {"\x1b", "[", "A"}, "\x1b[A"},
        {"a sequence cut off is dropped, the next event stands alone", {"\x1b[", "A"}, "A"},
        {"a paste is its keys", {"e+e\r"}, "e+e\r"},
        {"Backspace", {"\x7f"}, "\b"},
        {"a Latin-1 letter in UTF-8", {"\xc3\xa9"}, "\xe9"},
    };
    for (const Case& c : cases) EXPECT_EQ(keys_of(c.events), c.keys) << c.what;
}

}  // namespace
}  // namespace tarvosian
