#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver/driver.hpp"
#include "tests/support/recording_console.hpp"

namespace tarvosian {
namespace {

using test_support::KeysRanOut;
using test_support::RecordingConsole;

// The sign comes from signbit, so a negative zero reads "-0" and can't pass for "0". The cast
// drops any fraction.
std::string number(float value) {
    std::string text = std::signbit(value) ? "-" : "";
    return text + std::to_string(static_cast<long>(std::fabs(value)));
}

// Runs the loop on `keys`; every call of the console and the actions is one
// line. A roll's total is its index times 1000 plus the modifier, so the line
// of show_result tells that it got roll_total's result.
std::vector<std::string> run(const std::string& keys, bool* returned = nullptr) {
    RecordingConsole console(keys);
    const DriverActions actions{
        [&](float modifier) { console.calls.push_back("paint " + number(modifier)); },
        [&](const RollChoice& choice, float modifier) {
            console.calls.push_back("roll " + std::to_string(choice.index) + " " + number(modifier));
            // Index 32 with modifier 2 gives 32002, so a wrong index and a wrong modifier both
            // show up in the total.
            return static_cast<float>(choice.index * 1000) + modifier;
        },
        [&](const RollChoice& choice, float total) {
            console.calls.push_back("show " + std::to_string(choice.index) + " " + number(total));
        },
        [&] { console.calls.push_back("closing"); },
    };
    // Running out of keys is the normal end of a script that doesn't quit; returned tells that
    // ending from a real return of run_program.
    try {
        run_program(console, actions);
        if (returned != nullptr) *returned = true;
    } catch (const KeysRanOut&) {
        if (returned != nullptr) *returned = false;
    }
    return console.calls;
}

using Calls = std::vector<std::string>;

struct LoopCase {
    std::string keys;
    Calls calls;
    const char* what;
};

TEST(RunProgram, KeysAndWhatTheyDo) {
    // A command clears the screen before it acts, and a roll is shown before the main screen is
    // painted again. An ignored key paints without clearing, which is why an earlier result stays
    // visible. The final "read" of a script without "/" is the one that found no key.
    const LoopCase cases[] = {
        {"/", {"clear", "paint 0", "read", "clear", "closing"}, "quit at once"},
        {"e/",
         {"clear", "paint 0", "read", "clear", "roll 11 0", "show 11 11000", "paint 0", "read", "clear", "closing"},
         "a roll"},
        {"E", {"clear", "paint 0", "read", "clear", "roll 11 0", "show 11 11000", "paint 0", "read"}, "upper case"},
        {"?", {"clear", "paint 0", "read", "paint 0", "read"}, "an ignored key clears nothing"},
        {"-", {"clear", "paint 0", "read", "clear", "paint -1", "read"}, "lower"},
        {"+", {"clear", "paint 0", "read", "clear", "paint 1", "read"}, "raise"},
        {"---+",
         {"clear", "paint 0", "read", "clear", "paint -1", "read", "clear", "paint -2", "read", "clear", "paint -3",
          "read", "clear", "paint -2", "read"},
         "three down, one up"},
        {"++,",
         {"clear", "paint 0", "read", "clear", "paint 1", "read", "clear", "paint 2", "read", "clear", "roll 32 2",
          "show 32 32002", "paint 2", "read"},
         "a roll uses the modifier of its time"},
        {"1q8",
         {"clear", "paint 0", "read", "clear", "roll 1 0", "show 1 1000", "paint 0", "read", "clear", "roll 9 0",
          "show 9 9000", "paint 0", "read", "clear", "roll 8 0", "show 8 8000", "paint 0", "read"},
         "rolls one after another"},
        {"e?",
         {"clear", "paint 0", "read", "clear", "roll 11 0", "show 11 11000", "paint 0", "read", "paint 0", "read"},
         "an ignored key after a roll keeps the result"},
    };
    for (const LoopCase& c : cases) EXPECT_EQ(run(c.keys), c.calls) << c.what;
}

// Every letter of the key table, typed in lower case, does what its upper
// case does: the first and the last of the alphabet as well.
TEST(RunProgram, EveryLetterInEitherCase) {
    for (const char key : KeyTable) {
        if (key < 'A' || key > 'Z') continue;
        // find_command gives 0 for a lower-case letter, so the key must be folded to upper case
        // before the lookup.
        const char lower = static_cast<char>(key - 'A' + 'a');
        const Calls calls = run(std::string(1, lower));
        EXPECT_EQ(calls, run(std::string(1, key))) << lower;
        EXPECT_GT(calls.size(), 4u) << lower << " does nothing";
    }
}

TEST(RunProgram, ReturnsOnlyAfterTheClosingScreen) {
    bool returned = false;
    // The "e" after "/" must stay unread: the log has to end with the closing screen, and the loop
    // has to return rather than throw.
    const Calls calls = run("e-/e", &returned);
    EXPECT_TRUE(returned);
    EXPECT_EQ(calls.back(), "closing");
}

TEST(RunProgram, KeysOutsideTheTableAreIgnored) {
    std::string ignored = "\r \t\b\x1b_=<.90?`~\x03\x1a\x7f";
    // Added on its own because a string built from a literal stops at the first zero byte.
    ignored += '\0';
    for (int code = 128; code <= 255; ++code) ignored += static_cast<char>(code);
    Calls expected = {"clear", "paint 0", "read"};
    // One paint and one read per ignored key, and no clear. The first read is already in the list
    // above, so the last one is the read that finds the keys used up.
    for (std::size_t i = 0; i < ignored.size(); ++i) {
        expected.push_back("paint 0");
        expected.push_back("read");
    }
    EXPECT_EQ(run(ignored), expected);
}

TEST(RunProgram, LowerThenRaiseGivesPositiveZero) {
    // The five values are the first paint (0), the paint after "-" (-1), the paint after "+" (0),
    // the roll, and the paint after the roll.
    RecordingConsole console("-+e");
    std::vector<float> modifiers;
    const DriverActions actions{
        [&](float modifier) { modifiers.push_back(modifier); },
        [&](const RollChoice&, float modifier) {
            modifiers.push_back(modifier);
            return 0.0f;
        },
        [](const RollChoice&, float) {},
        [] {},
    };
    EXPECT_THROW(run_program(console, actions), KeysRanOut);
    ASSERT_EQ(modifiers.size(), 5u);
    // Negative zero compares equal to 0.0f, so this line accepts either zero; the signbit checks
    // below tell them apart.
    EXPECT_EQ(modifiers[2], 0.0f);
    EXPECT_FALSE(std::signbit(modifiers[2]));  // paint after "+"
    EXPECT_FALSE(std::signbit(modifiers[3]));  // the roll
}

// A console that gives one key many times, then "/".
class RepeatingConsole final : public Console {
public:
    RepeatingConsole(char key, long count) : key_(key), left_(count) {}
    void clear_screen() override {}
    void set_color(int, int) override {}
    void move_cursor(int, int) override {}
    void print_line(std::string_view) override {}
    // The count is tested before it is lowered: with left_ at 2 the calls give key, key, then '/'
    // from there on.
    unsigned char read_key() override { return left_-- > 0 ? static_cast<unsigned char>(key_) : '/'; }

private:
    char key_;
    long left_;
};

TEST(RunProgram, TheModifierStopsAtTwoToTheTwentyFour) {
    // Up to 2^24 a float holds every whole number exactly. 16777217 has no float of its own, and
    // 16777216.0f + 1.0f rounds back to 16777216.0f, so single steps can't carry the modifier
    // further.
    for (const auto& [key, limit] : {std::pair{'+', 16777216.0f}, std::pair{'-', -16777216.0f}}) {
        // Three presses beyond the limit show that the value stays there instead of moving on or
        // turning back.
        RepeatingConsole console(key, 16777216L + 3);
        float last = 0.0f;
        // Each paint overwrites last, and quitting paints no main screen, so last ends as the
        // modifier after the final key press.
        const DriverActions actions{[&](float modifier) { last = modifier; },
                                    [](const RollChoice&, float) { return 0.0f; }, [](const RollChoice&, float) {},
                                    [] {}};
        run_program(console, actions);
        EXPECT_EQ(last, limit) << key;
    }
}

}  // namespace
}  // namespace tarvosian
