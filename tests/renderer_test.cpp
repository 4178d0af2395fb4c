#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "console/model_console.hpp"
#include "console/vt/colors.hpp"
#include "console/vt/cursor_bytes.hpp"
#include "console/vt/renderer.hpp"
#include "dice/catalogue.hpp"
#include "dice/roll_evaluator.hpp"
#include "driver/program.hpp"
#include "tests/support/erase_sequences.hpp"
#include "tests/support/recording_console.hpp"
#include "tests/support/virtual_terminal.hpp"
#include "tests/support/words.hpp"

namespace tarvosian {
namespace {

using test_support::VirtualTerminal;
using test_support::words_of;

// What the terminal's owner sends when the program stops: colours reset, the
// cursor shown at the start of the last row.
std::string stop_bytes(int rows) {
    char bytes[HandOverBytesSize];
    return std::string(hand_over_bytes(std::min(rows, ScreenRows), 1, bytes));
}

TEST(Colors, PcPaletteToSgr) {
    // PC order: black, blue, green, cyan, red, magenta, brown, light grey, then bright.
    const int foreground[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
    const int background[16] = {40, 44, 42, 46, 41, 45, 43, 47, 100, 104, 102, 106, 101, 105, 103, 107};
    for (int color = 0; color < 16; ++color) {
        EXPECT_EQ(sgr_foreground(color), foreground[color]) << color;
        EXPECT_EQ(sgr_background(color), background[color]) << color;
    }
}

TEST(TerminalTraits, DecidedByTheTerminalsName) {
    struct Case {
        const char* term;
        bool erase_fills_background;
        bool linux_console;
    };
    const Case cases[] = {
        {"xterm", true, false},
        {"xterm-256color", true, false},
        {"tmux-256color", true, false},
        {"linux", true, true},
        {"linux-16color", true, true},
        {"linux-m", true, true},
        {"", true, false},  // no TERM at all
        {"screenplay", true, false},
        {"screen", false, false},
        {"screen.xterm-256color", false, false},
        {"screen.linux", false, false},     // GNU screen draws on the console itself
        {"screen-256color", false, false},  // GNU screen told so, or tmux set up so: black either way
        {"screen-bce", true, false},
        {"screen.xterm-256color-bce", true, false},
    };
    for (const Case& c : cases) {
        const TerminalTraits traits = terminal_traits(c.term);
        EXPECT_EQ(traits.erase_fills_background, c.erase_fills_background) << c.term;
        EXPECT_EQ(traits.bright_sets_bold, c.linux_console) << c.term;
        EXPECT_EQ(traits.blanks_in_light_grey, c.linux_console) << c.term;
    }
}

const TerminalTraits LinuxConsole = terminal_traits("linux");

// Renders `model` into the emulator and checks the emulator shows it.
std::string present(Renderer& renderer, const ScreenModel& model, VirtualTerminal& terminal) {
    std::string bytes;
    renderer.render(model, bytes);
    terminal.feed(bytes);
    EXPECT_EQ(test_support::difference(terminal, model), "");
    EXPECT_EQ(bytes.find('\n'), std::string::npos) << "a line feed can scroll";
    return bytes;
}

TEST(Renderer, FirstFrameHidesTheCursorAndClearsToRealBlack) {
    VirtualTerminal terminal;
    terminal.feed("garbage left by the shell\x1b[44m\x1b[2J");
    ScreenModel model;
    model.clear_screen();
    Renderer renderer;
    const std::string bytes = present(renderer, model, terminal);
    EXPECT_EQ(bytes.rfind("\x1b[?25l", 0), 0u);
    EXPECT_FALSE(terminal.cursor_visible());
    const auto corner = terminal.cell(25, 80);
    EXPECT_EQ(corner.background, 0);  // black itself, not the default background
    EXPECT_EQ(terminal.text(), std::string(25, '\n'));
}

TEST(Renderer, NothingChangedSendsNothing) {
    VirtualTerminal terminal;
    ScreenModel model;
    model.clear_screen();
    model.set_color(14, 0);
    model.move_cursor(8, 32);
    model.print_line("ROLL 2d6: ");
    Renderer renderer;
    present(renderer, model, terminal);
    // Writing the same text again, or moving the cursor, changes no cell.
    model.move_cursor(8, 32);
    model.print_line("ROLL 2d6: ");
    model.set_color(9, 0);
    EXPECT_EQ(present(renderer, model, terminal), "");
}

// A text with a changed cell goes whole, its own blanks written. Another
// text of the row goes with it where two blanks or fewer part them (a label
// and its number are one text), and stays unsent from three blanks on.
TEST(Renderer, AChangedTextGoesWholeAndAloneOnItsRow) {
    struct Case {
        int gap;
        std::vector<std::string> spoken;
    };
    const Case cases[] = {
        {1, {"Modifier:  1 by Tolvenmar"}},
        {2, {"Modifier:  1  by Tolvenmar"}},
        {3, {"Modifier:  1"}},
        {13, {"Modifier:  1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        auto paint = [&](ScreenModel& model, const char* modifier) {
            model.clear_screen();
            model.set_color(11, 0);
            model.move_cursor(4, 16 + c.gap);
            model.print_line("by Tolvenmar");
            model.set_color(9, 0);
            model.move_cursor(4, 4);
            model.print_line(modifier);
        };
        VirtualTerminal terminal;
        ScreenModel model;
        Renderer renderer;
        paint(model, "Modifier:  0");
        present(renderer, model, terminal);
        paint(model, "Modifier:  1");
        const std::string bytes = present(renderer, model, terminal);
        EXPECT_EQ(renderer.spoken_lines(), c.spoken);
        EXPECT_EQ(bytes.find("Tolvenmar") != std::string::npos, c.spoken[0].size() > 12) << bytes;
    }
}

// Random screens, one frame after another, at several terminal sizes, with
// erases and without, and on the Linux console: the emulator always shows
// what fits of the model, and nothing scrolls. Now and then the terminal is
// taken away and given back (as around a stop) with a cursor saved meanwhile
// by someone else.
TEST(Renderer, RandomFramesAlwaysMatchTheModel) {
    const std::pair<int, int> sizes[] = {{25, 80}, {30, 100}, {24, 80}, {20, 60}, {25, 79}, {1, 1}};
    const std::pair<const char*, TerminalTraits> terminals[] = {
        {"xterm", {}}, {"without erase", TerminalTraits{false}}, {"Linux console", LinuxConsole}};
    std::mt19937 random(7);
    for (const auto& [name, traits] : terminals) {
        const bool erase = traits.erase_fills_background;
        const bool linux_console = traits.bright_sets_bold;
        for (const auto& [rows, columns] : sizes) {
            SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(columns) + " " + name);
            VirtualTerminal terminal(rows, columns);
            Renderer renderer(traits);
            renderer.set_terminal_size(rows, columns);
            ScreenModel model;
            for (int frame = 0; frame < 300; ++frame) {
                if (random() % 40 == 0) {
                    terminal.feed(stop_bytes(rows) + "\x1b[2;3H\x1b[35;42m\0337\x1b[0mshell");  // ESC 7
                    renderer.invalidate();
                }
                const int operations = static_cast<int>(random() % 12);
                for (int i = 0; i < operations; ++i) {
                    switch (random() % 8) {
                        case 0: model.clear_screen(); break;
                        case 1:
                        case 2:
                            model.set_color(static_cast<int>(random() % 32),
                                            random() % 4 == 0 ? static_cast<int>(random() % 16) : 0);
                            break;
                        case 3:
                        case 4:
                            model.move_cursor(static_cast<int>(random() % 25) + 1, static_cast<int>(random() % 80) + 1);
                            break;
                        default: {
                            std::string text(random() % 30 + 1, ' ');
                            for (char& c : text) c = random() % 3 == 0 ? ' ' : static_cast<char>('!' + random() % 94);
                            model.print_line(text);
                        }
                    }
                }
                std::string bytes;
                renderer.render(model, bytes);
                if (linux_console) {
                    terminal.feed(test_support::as_linux_console(bytes));
                    ASSERT_EQ(test_support::difference_on_linux_console(terminal, model), "") << "frame " << frame;
                } else {
                    terminal.feed(bytes);
                    ASSERT_EQ(test_support::difference(terminal, model), "") << "frame " << frame;
                }
                ASSERT_EQ(terminal.scrolled_lines(), 0) << "frame " << frame;
                if (!erase) {
                    ASSERT_FALSE(test_support::contains_erase(bytes)) << "frame " << frame;
                }
            }
        }
    }
}

TEST(Renderer, ANewSizeRepaintsEverything) {
    VirtualTerminal terminal;
    ScreenModel model;
    model.clear_screen();
    model.set_color(10, 0);
    model.move_cursor(3, 25);
    model.print_line(" TARVOSIAN");
    Renderer renderer;
    present(renderer, model, terminal);
    VirtualTerminal resized(30, 100);
    resized.feed("stale text");
    renderer.set_terminal_size(30, 100);
    present(renderer, model, resized);
    EXPECT_EQ(resized.row_text(1), "");
    EXPECT_EQ(resized.row_text(3), "                         TARVOSIAN");
}

// Frames whose cheapest bytes are plain to see, each after frames that leave
// the cursor and colours known: the renderer sends exactly those. One row
// for each way the renderer weighs against another; the frames before the
// last one are drawn on a cleared screen, the first of them a full frame
// sent in reading order.
TEST(Renderer, SendsTheCheapestBytes) {
    auto text = [](ScreenModel& model, int row, int column, int foreground, int background, const char* line) {
        model.set_color(foreground, background);
        model.move_cursor(row, column);
        model.print_line(line);
    };
    auto blanks = [](ScreenModel& model, int row, int column, int count) {
        model.move_cursor(row, column);
        model.print_line(std::string(static_cast<std::size_t>(count), ' '));
    };
    using Step = std::function<void(ScreenModel&)>;
    struct Case {
        const char* what;
        std::vector<Step> before;  // each one frame
        Step last;
        std::string bytes;
    };
    const Case cases[] = {
        {"up one in the same column",
         {[&](ScreenModel& m) {
             text(m, 5, 4, 9, 0, "p");
             text(m, 6, 1, 9, 0, "abc");
         }},
         [&](ScreenModel& m) { text(m, 5, 4, 9, 0, "q"); },
         "\x1b[Aq"},
        {"a carriage return to column 1, the text whole",
         {[&](ScreenModel& m) { text(m, 5, 1, 9, 0, "abcdefgh"); }},
         [&](ScreenModel& m) { text(m, 5, 1, 9, 0, "abcdefgX"); },
         "\rabcdefgX"},
        {"left along the row",
         {[&](ScreenModel& m) { text(m, 5, 20, 9, 0, "abc"); }},
         [&](ScreenModel& m) { text(m, 5, 20, 9, 0, "abd"); },
         "\x1b[3Dabd"},
        {"right to another text of the row, which alone is sent",
         {[&](ScreenModel& m) { text(m, 5, 20, 9, 0, "abc"); }},
         [&](ScreenModel& m) { text(m, 5, 30, 9, 0, "xyz"); },
         "\x1b[7Cxyz"},
        {"absolute where that is shorter",
         {[&](ScreenModel& m) {
             text(m, 3, 10, 9, 0, "abc");
             text(m, 20, 1, 9, 0, "z");
         }},
         [&](ScreenModel& m) { text(m, 3, 10, 9, 0, "abd"); },
         "\x1b[3;10Habd"},
        {"a line on a blank row: the cursor saved at its start, with its colour",
         {[&](ScreenModel& m) { text(m, 5, 1, 9, 0, "abc"); }},
         [&](ScreenModel& m) { text(m, 8, 32, 14, 0, "ROLL"); },
         "\x1b[8;32H\x1b[93m\x1b"
         "7ROLL"},
        {"back to the saved cursor, which brings its colour, and is not saved again",
         {[&](ScreenModel& m) { text(m, 5, 1, 9, 0, "abc"); }, [&](ScreenModel& m) { text(m, 8, 32, 14, 0, "ROLL"); },
          [&](ScreenModel& m) {
              text(m, 5, 1, 9, 0, "abd");
              blanks(m, 8, 32, 4);
          }},
         [&](ScreenModel& m) { text(m, 8, 32, 14, 0, "TOLL"); },
         "\x1b"
         "8TOLL"},
        {"a letter made blank: the blank written, not an erase",
         {[&](ScreenModel& m) { text(m, 5, 1, 9, 0, "abcdef"); }},
         [&](ScreenModel& m) { blanks(m, 5, 6, 1); },
         "\x1b[D "},
        {"a row's tail made blank: erased to the end",
         {[&](ScreenModel& m) { text(m, 5, 1, 9, 0, "abcdef"); }},
         [&](ScreenModel& m) { blanks(m, 5, 3, 4); },
         "\x1b[4D\x1b[K"},
        {"a row's text replaced further on: the row erased first",
         {[&](ScreenModel& m) { text(m, 5, 1, 9, 0, "abcdef"); }},
         [&](ScreenModel& m) {
             blanks(m, 5, 1, 6);
             text(m, 5, 10, 9, 0, "x");
         },
         "\x1b[2K\x1b[3Cx"},
        {"a row that only loses its text goes first, where the cursor is",
         {[&](ScreenModel& m) {
             text(m, 4, 4, 9, 0, "Mod 1");
             text(m, 8, 32, 9, 0, "ROLL");
         }},
         [&](ScreenModel& m) {
             text(m, 4, 4, 9, 0, "Mod 2");
             blanks(m, 8, 32, 4);
         },
         "\x1b[2K\x1b[4;4HMod 2"},
        {"many rows lost: a clear and a repaint",
         {[&](ScreenModel& m) {
             for (int row = 1; row <= 10; ++row) text(m, row, 1, 9, 0, "a row");
         }},
         [&](ScreenModel& m) {
             for (int row = 1; row <= 10; ++row) blanks(m, row, 1, 5);
             text(m, 12, 1, 9, 0, "x");
         },
         "\x1b[2J\x1b[12Hx"},
        {"a taken key that changes nothing: the last key's text again",
         {[&](ScreenModel& m) { text(m, 5, 1, 9, 0, "abc"); },
          [&](ScreenModel& m) {
              m.clear_screen();
              text(m, 5, 1, 9, 0, "abc");
              text(m, 8, 32, 14, 0, "ROLL");
          }},
         [&](ScreenModel& m) {
             m.clear_screen();
             text(m, 5, 1, 9, 0, "abc");
             text(m, 8, 32, 14, 0, "ROLL");
         },
         "\x1b"
         "8ROLL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualTerminal terminal;
        ScreenModel model;
        Renderer renderer;
        model.clear_screen();
        for (const auto& step : c.before) {
            step(model);
            present(renderer, model, terminal);
        }
        c.last(model);
        EXPECT_EQ(present(renderer, model, terminal), c.bytes);
    }
}

// A terminal may report any size up to 65535 x 65535. Without an erase the
// cells beyond the model are written in black, but only as far as a display
// can show them: the first frame stays a few megabytes, and later frames
// write only the model's area.
TEST(Renderer, AHugeTerminalTakesBoundedBytes) {
    for (const bool erase : {true, false}) {
        SCOPED_TRACE(erase ? "with erase" : "without erase");
        ScreenModel model;
        model.clear_screen();
        model.set_color(10, 0);
        model.move_cursor(3, 25);
        model.print_line(" TARVOSIAN");
        Renderer renderer(TerminalTraits{erase});
        renderer.set_terminal_size(65535, 65535);
        std::string first;
        renderer.render(model, first);
        EXPECT_LE(first.size(), erase ? 100u : 3'000'000u);
        model.clear_screen();
        model.move_cursor(8, 32);
        model.print_line("ROLL 2d6:  9");
        std::string next;
        renderer.render(model, next);
        EXPECT_LE(next.size(), 100u);
        EXPECT_NE(next.find("ROLL 2d6:"), std::string::npos) << next;
    }
}

// The whole program in-process on the real model console, its frames
// rendered as the terminal back end renders them (one before every key read)
// into an emulator that must show the model after each. `between` runs
// before each frame, with its number.
class ProgramFrames final : public ScreenModelConsole {
public:
    ProgramFrames(Renderer& renderer, VirtualTerminal& terminal, std::function<void(int)> between = {})
        : renderer_(renderer), terminal_(terminal), between_(std::move(between)) {}

    // The emulator shows the frames as the Linux console would.
    void as_linux_console() { linux_console_ = true; }

    void run(const std::string& keys) {
        keys_ = keys;
        RollEvaluator evaluator;
        try {
            run_program(*this, program_actions(*this, evaluator));
        } catch (const test_support::KeysRanOut&) {
            return;
        }
        present();  // the closing screen
    }

    // Each frame's bytes, and what it gave to hear.
    std::vector<std::string> frames;
    std::vector<std::vector<std::string>> spoken;
    // The model as each frame left it.
    std::vector<ScreenModel> screens;

private:
    void fill_key_queue(std::string& keys) override {
        present();
        if (next_ == keys_.size()) throw test_support::KeysRanOut{};
        keys += keys_[next_++];
    }

    void present() {
        if (between_) between_(static_cast<int>(frames.size()));
        std::string bytes;
        renderer_.render(model(), bytes);
        if (linux_console_) {
            terminal_.feed(test_support::as_linux_console(bytes));
            EXPECT_EQ(test_support::difference_on_linux_console(terminal_, model()), "") << "frame " << frames.size();
        } else {
            terminal_.feed(bytes);
            EXPECT_EQ(test_support::difference(terminal_, model()), "") << "frame " << frames.size();
        }
        frames.push_back(bytes);
        spoken.push_back(renderer_.spoken_lines());
        screens.push_back(model());
    }

    Renderer& renderer_;
    VirtualTerminal& terminal_;
    std::function<void(int)> between_;
    bool linux_console_ = false;
    std::string keys_;
    std::size_t next_ = 0;
};

const std::string ManyKeys = "e1,r8AmI+-?e+e--8I,,+++r?AAe";

// The terminals whose rules differ, by their names: xterm's, GNU screen's
// and the Linux console's.
std::vector<std::pair<const char*, TerminalTraits>> every_terminal() {
    return {{"xterm-256color", terminal_traits("xterm-256color")},
            {"screen", terminal_traits("screen")},
            {"linux", terminal_traits("linux")}};
}

// The keys of the README's mixed run: 199 keys drawn from rolls, modifier
// keys and ignored keys (Up arrives as the code 0), then "/".
enum class KeyKind { Roll, Modifier, Ignored, Quit };
std::vector<std::pair<char, KeyKind>> mixed_run() {
    const std::string rolls = "e1,r8AmI";
    const std::string modifiers = "+-";
    const std::string ignored{'?', '9', '\0', '\x03', ' '};
    std::mt19937 random(1985);
    std::vector<std::pair<char, KeyKind>> keys;
    for (int i = 0; i < 199; ++i) {
        const unsigned pick = random() % 4;
        const KeyKind kind = pick < 2 ? KeyKind::Roll : pick == 2 ? KeyKind::Modifier : KeyKind::Ignored;
        const std::string& pool = kind == KeyKind::Roll ? rolls : kind == KeyKind::Modifier ? modifiers : ignored;
        keys.emplace_back(pool[random() % pool.size()], kind);
    }
    keys.emplace_back('/', KeyKind::Quit);
    return keys;
}

// "ESC [ 6 n", the question after a frame.
constexpr std::size_t CursorQuestionSize = 4;

// The bytes of each kind of frame, measured for the README's table on
// xterm-256color, GNU screen and the Linux console. On xterm-256color they
// stay within their ceilings: an order, move or colour change that costs
// more than it should shows here, though the screen stays right. The texts
// go whole, so a roll or a modifier key costs a line, not a digit.
TEST(Renderer, FramesStayWithinTheirByteCeilings) {
    const auto keys = mixed_run();
    std::string typed;
    for (const auto& key : keys) typed += key.first;
    for (const auto& [name, traits] : every_terminal()) {
        SCOPED_TRACE(name);
        VirtualTerminal terminal;
        Renderer renderer(traits);
        ProgramFrames program(renderer, terminal);
        if (traits.bright_sets_bold) program.as_linux_console();
        program.run(typed);
        ASSERT_EQ(program.frames.size(), keys.size() + 1);

        std::size_t total[4] = {};
        std::size_t count[4] = {};
        std::size_t most[4] = {};
        std::size_t before_quit = 0;
        // On a terminal that answers, the back end asks where the cursor is
        // after every frame but the last: those questions count too.
        auto sent = [](const std::string& frame) { return frame.empty() ? 0 : frame.size() + CursorQuestionSize; };
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const auto kind = static_cast<std::size_t>(keys[i].second);
            const std::size_t bytes =
                keys[i].second == KeyKind::Quit ? program.frames[i + 1].size() : sent(program.frames[i + 1]);
            total[kind] += bytes;
            most[kind] = std::max(most[kind], bytes);
            ++count[kind];
            if (keys[i].second != KeyKind::Quit) before_quit += bytes;
            if (keys[i].second == KeyKind::Ignored) {
                EXPECT_EQ(bytes, 0u) << "key " << i;
            }
        }
        auto tenths = [&](KeyKind kind) {  // the mean, in tenths of a byte, rounded as the table rounds
            const auto k = static_cast<std::size_t>(kind);
            return (total[k] * 10 + count[k] / 2) / count[k];
        };
        char hand_back[HandOverBytesSize];
        const std::size_t quit = total[3] + hand_over_bytes(18, 1, hand_back).size();
        EXPECT_EQ(count[0], 96u);
        EXPECT_EQ(count[1], 59u);

        // "+" pressed 100 times from the start, one frame after each.
        VirtualTerminal raised_terminal;
        Renderer raising(traits);
        ProgramFrames raised(raising, raised_terminal);
        if (traits.bright_sets_bold) raised.as_linux_console();
        raised.run(std::string(100, '+'));
        std::size_t raises = 0;
        for (std::size_t i = 1; i < raised.frames.size(); ++i) raises += sent(raised.frames[i]);

        if (std::string_view(name) == "xterm-256color") {
            EXPECT_LE(sent(program.frames[0]), 1500u) << "the first frame";
            EXPECT_LE(before_quit, 5000u) << "the 199 keys before quit";
            // Each ceiling per frame holds its question's 4 bytes.
            EXPECT_LE(most[0], 36u) << "a roll key";
            EXPECT_LE(most[1], 40u) << "a modifier key";
            EXPECT_LE(quit, 300u) << "quit: the closing screen and the hand-back";
            EXPECT_LE((raises + 5) / 10, 240u) << "each of 100 x \"+\", in tenths of a byte";
        }
        std::printf(
            "%s: first %zu, before quit %zu, roll %zu (most %zu), modifier %zu (most %zu), quit %zu, plus %zu "
            "(tenths)\n",
            name, sent(program.frames[0]), before_quit, tenths(KeyKind::Roll), most[0], tenths(KeyKind::Modifier),
            most[1], quit, (raises + 5) / 10);
    }
}

// What a screen reader is given of a frame, as libvterm takes it in: the
// characters in the order they are written, in runs that a cursor move or an
// erase ends, and the faults a reader would hear.
struct HeardRun {
    int row;
    int column;
    std::string text;
};
struct FrameReading {
    std::vector<HeardRun> runs;
    std::vector<std::string> faults;
};

bool blank_in_black(const ScreenModel& model, int row, int column) {
    const Cell& cell = model.cell(row, column);
    return cell.character == ' ' && cell.background == 0;
}

// The texts of a row as a reader takes them: non-blank cells parted by at
// most two blanks (a label and its number are one text).
std::vector<std::pair<int, int>> texts_of_row(const ScreenModel& model, int row) {
    std::vector<std::pair<int, int>> texts;
    for (int column = 1; column <= ScreenColumns; ++column) {
        if (blank_in_black(model, row, column)) continue;
        if (!texts.empty() && column - texts.back().second <= 3) {
            texts.back().second = column;
        } else {
            texts.emplace_back(column, column);
        }
    }
    return texts;
}

// The text of a row's cells, trailing blanks dropped.
std::string cells_text(const ScreenModel& model, int row, int first, int last) {
    std::string text;
    for (int column = first; column <= last; ++column) text += model.cell(row, column).character;
    return text.erase(text.find_last_not_of(' ') + 1);
}

std::string trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text.erase(0, text.find_first_not_of(' '));
}

FrameReading read_frame(VirtualTerminal& terminal, const std::string& bytes, const ScreenModel& model) {
    FrameReading reading;
    bool in_run = false;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t end = at + 1;
        if (bytes[at] == '\x1b' && at + 1 < bytes.size()) {
            end = at + 2;
            if (bytes[at + 1] == '[') {
                while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
                ++end;
            }
        }
        const std::string token = bytes.substr(at, end - at);
        at = end;
        const int row = terminal.cursor_row();
        const int column = terminal.cursor_column();
        terminal.feed(token);
        const bool printable = token.size() == 1 && token[0] >= ' ' && token[0] <= '~';
        if (printable) {
            const bool goes_on =
                in_run && reading.runs.back().row == row &&
                reading.runs.back().column + static_cast<int>(reading.runs.back().text.size()) == column;
            if (!goes_on) reading.runs.push_back({row, column, ""});
            reading.runs.back().text += token;
            in_run = true;
            continue;
        }
        if (token.starts_with("\x1b[") && token.ends_with("m")) continue;  // colours move nothing
        in_run = false;
        if (token == "\b")
            reading.faults.push_back("a backspace at " + std::to_string(row) + "," + std::to_string(column));
        if (token.starts_with("\x1b[") && token.ends_with("C")) {
            // A blank skipped inside a text: the reader runs its words together.
            for (int skipped = column; skipped < terminal.cursor_column(); ++skipped) {
                for (const auto& [first, last] : texts_of_row(model, row)) {
                    if (skipped > first && skipped < last && blank_in_black(model, row, skipped)) {
                        reading.faults.push_back("ESC [ C over a blank of a text at " + std::to_string(row) + "," +
                                                 std::to_string(skipped));
                    }
                }
            }
        }
    }
    // A text with any cell written is written whole, in one run.
    for (int row = 1; row <= ScreenRows; ++row) {
        for (const auto& [first, last] : texts_of_row(model, row)) {
            bool written = false;
            bool whole = false;
            for (const HeardRun& run : reading.runs) {
                if (run.row != row) continue;
                const int run_last = run.column + static_cast<int>(run.text.size()) - 1;
                written = written || (run.column <= last && run_last >= first);
                whole = whole || (run.column <= first && run_last >= last);
            }
            if (written && !whole) {
                reading.faults.push_back("not whole: \"" + cells_text(model, row, first, last) + "\"");
            }
        }
    }
    // Texts are heard in reading order; runs of blanks only erase.
    const HeardRun* before = nullptr;
    for (const HeardRun& run : reading.runs) {
        if (trimmed(run.text).empty()) continue;
        if (before && std::pair(run.row, run.column) <= std::pair(before->row, before->column)) {
            reading.faults.push_back("out of reading order: \"" + run.text + "\" after \"" + before->text + "\"");
        }
        before = &run;
    }
    return reading;
}

// The renderer's rules for a reader, on libvterm, over the README's run and a
// run of small rolls whose totals repeat, on each terminal kind: every text
// with a change is written whole in one run, texts go in reading order,
// nothing skips a blank inside a text or moves back with a backspace, and
// what the renderer says it sent to hear is what was written. The first
// frame and the closing screen give every text; a roll gives its result line,
// also when its total repeats; a modifier key gives the modifier line; an
// ignored key gives nothing. The emulator shows the model after every frame
// (ProgramFrames checks it): the rules change no cell.
TEST(Renderer, EveryTakenKeyIsHeardWholeAndInReadingOrder) {
    std::string mixed;
    for (const auto& key : mixed_run()) mixed += key.first;
    const std::string repeats = "1111-1111+11112222?2222q1q1/";
    for (const auto& [name, traits] : every_terminal()) {
        for (const std::string& keys : {mixed, repeats}) {
            SCOPED_TRACE(std::string(name) + " " + keys.substr(0, 20));
            VirtualTerminal terminal;
            VirtualTerminal reader;
            Renderer renderer(traits);
            ProgramFrames program(renderer, terminal);
            if (traits.bright_sets_bold) program.as_linux_console();
            program.run(keys);
            ASSERT_EQ(program.frames.size(), keys.size() + 1);
            std::size_t repeated = 0;
            std::size_t last_taken = 0;
            for (std::size_t frame = 0; frame < program.frames.size(); ++frame) {
                SCOPED_TRACE("frame " + std::to_string(frame));
                const ScreenModel& model = program.screens[frame];
                const FrameReading reading = read_frame(reader, program.frames[frame], model);
                EXPECT_EQ(reading.faults, std::vector<std::string>{});
                std::vector<std::string> heard;
                for (const HeardRun& run : reading.runs) {
                    if (!trimmed(run.text).empty()) heard.push_back(trimmed(run.text));
                }
                const std::vector<std::string>& spoken = program.spoken[frame];
                EXPECT_EQ(spoken, heard);

                const char key = frame == 0 ? '\0' : keys[frame - 1];
                const int index = frame == 0 ? 0 : find_command(static_cast<unsigned char>(std::toupper(key)));
                std::vector<std::string> every_text;
                for (int row = 1; row <= ScreenRows; ++row) {
                    const std::string line = trimmed(cells_text(model, row, 1, ScreenColumns));
                    if (!line.empty()) every_text.push_back(line);
                }
                auto says = [&](const std::string& line) {
                    return std::find(spoken.begin(), spoken.end(), line) != spoken.end();
                };
                if (frame == 0 || index == 33) {
                    EXPECT_EQ(spoken, every_text);
                } else if (index == 0) {
                    EXPECT_EQ(program.frames[frame], "");
                    EXPECT_EQ(spoken, std::vector<std::string>{});
                } else if (index <= 32) {
                    EXPECT_TRUE(says(trimmed(cells_text(model, 8, 1, ScreenColumns))))
                        << ::testing::PrintToString(spoken);
                } else {
                    EXPECT_TRUE(says(cells_text(model, 4, 4, 26))) << ::testing::PrintToString(spoken);
                }
                if (frame > 0 && index != 0) {
                    if (model.cells() == program.screens[frame - 1].cells()) {
                        ++repeated;
                        EXPECT_EQ(spoken, program.spoken[last_taken]) << "a key that changed nothing on the screen";
                    }
                    last_taken = frame;
                }
            }
            if (keys == repeats) {
                EXPECT_GE(repeated, 4u) << "the run repeats totals";
            }
        }
    }
}

// The characters that bytes print, as a reader of the byte stream (speakup
// on the Linux console) hears them: escape sequences and control codes make
// no sound, so they part no words.
std::string printed_characters(std::string_view bytes) {
    std::string printed;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const auto code = static_cast<unsigned char>(bytes[at]);
        if (code == 0x1b && at + 1 < bytes.size() && bytes[at + 1] == '[') {
            for (at += 2; at < bytes.size() && (bytes[at] < 0x40 || bytes[at] > 0x7e);) ++at;
        } else if (code == 0x1b) {
            ++at;  // ESC 7, ESC 8
        } else if (code >= 0x20 && code != 0x7f) {
            printed += bytes[at];
        }
    }
    return printed;
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// Every frame's words, heard from its bytes alone, stand on its screen in
// reading order, none glued to the next; the first frame and the closing
// screen give all of theirs. A cursor move between two texts is silent, so
// without a blank written between them the last word of one runs into the
// first of the next ("TARVOSIANModifier:").
TEST(Renderer, TheBytesPartTheWordsOfEveryText) {
    for (const auto& [name, traits] : every_terminal()) {
        SCOPED_TRACE(name);
        VirtualTerminal terminal;
        Renderer renderer(traits);
        ProgramFrames program(renderer, terminal);
        if (traits.bright_sets_bold) program.as_linux_console();
        program.run(ManyKeys + "/");
        ASSERT_EQ(program.frames.size(), ManyKeys.size() + 2);
        for (std::size_t frame = 0; frame < program.frames.size(); ++frame) {
            std::vector<std::string> screen;
            for (int row = 1; row <= ScreenRows; ++row) {
                std::string text;
                for (int column = 1; column <= ScreenColumns; ++column) {
                    text += program.screens[frame].cell(row, column).character;
                }
                const auto on_row = words_of(text);
                screen.insert(screen.end(), on_row.begin(), on_row.end());
            }
            const auto heard = words_of(printed_characters(program.frames[frame]));
            if (frame == 0 || frame + 1 == program.frames.size()) {
                EXPECT_EQ(joined(heard), joined(screen)) << "frame " << frame;
                continue;
            }
            auto next = screen.begin();
            for (const std::string& word : heard) {
                next = std::find(next, screen.end(), word);
                ASSERT_NE(next, screen.end()) << "frame " << frame << ": \"" << word << "\" is not a word of the "
                                              << "screen in this order; heard: " << joined(heard);
                ++next;
            }
        }
    }
}

// Where erase may not fill with the background (GNU screen), every cell is
// written in black instead, over a terminal left blue by the shell, at any
// size: blank cells outside the program's 80 x 25 too.
TEST(Renderer, WithoutEraseEveryCellIsWrittenInBlack) {
    const std::pair<int, int> sizes[] = {{25, 80}, {30, 100}, {20, 60}};
    for (const auto& [rows, columns] : sizes) {
        SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(columns));
        VirtualTerminal terminal(rows, columns);
        terminal.feed("garbage left by the shell\x1b[44m\x1b[2J");
        Renderer renderer(TerminalTraits{false});
        renderer.set_terminal_size(rows, columns);
        ProgramFrames program(renderer, terminal);
        program.run(ManyKeys + "/");
        ASSERT_EQ(program.frames.size(), ManyKeys.size() + 2);
        for (std::size_t frame = 0; frame < program.frames.size(); ++frame) {
            EXPECT_FALSE(test_support::contains_erase(program.frames[frame])) << "frame " << frame;
        }
        for (int row = 1; row <= rows; ++row) {
            for (int column = 1; column <= columns; ++column) {
                ASSERT_EQ(terminal.cell(row, column).background, 0) << row << "," << column;
            }
        }
    }
}

// On the Linux console every text shows in its own colour, red after a
// bright colour too, and every blank is light grey in every frame, the last
// one before the terminal is handed back included: after the closing screen,
// and where the keys run out.
TEST(Renderer, TheLinuxConsoleShowsEveryColorAndGreyBlanks) {
    for (const std::string& keys : {ManyKeys + "/", ManyKeys}) {
        SCOPED_TRACE(keys);
        VirtualTerminal terminal;
        terminal.feed("\x1b[44;93mgarbage left by the shell\x1b[2J");
        Renderer renderer(LinuxConsole);
        ProgramFrames program(renderer, terminal);
        program.as_linux_console();
        program.run(keys);
        EXPECT_GE(program.frames.size(), ManyKeys.size() + 1);
    }
}

// The colour changes on the Linux console and elsewhere: there bold is
// turned off before a normal colour, and only after a bright one.
TEST(Renderer, BoldIsTurnedOffOnlyOnTheLinuxConsole) {
    struct Case {
        int from;
        int to;
        const char* on_linux;
        const char* elsewhere;
    };
    const Case cases[] = {
        {9, 4, "\x1b[22;31m", "\x1b[31m"},
        {4, 7, "\x1b[37m", "\x1b[37m"},
        {4, 12, "\x1b[91m", "\x1b[91m"},
        {12, 9, "\x1b[94m", "\x1b[94m"},
    };
    for (const Case& c : cases) {
        for (const bool linux_console : {true, false}) {
            SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) + (linux_console ? " on Linux" : ""));
            ScreenModel model;
            model.clear_screen();
            model.set_color(c.from, 0);
            model.move_cursor(4, 4);
            model.print_line("Modifier:");
            Renderer renderer(linux_console ? LinuxConsole : TerminalTraits{});
            std::string bytes;
            renderer.render(model, bytes);
            model.set_color(c.to, 0);
            model.move_cursor(4, 20);
            model.print_line("next");
            bytes.clear();
            renderer.render(model, bytes);
            EXPECT_EQ(bytes, std::string("\x1b[7C") + (linux_console ? c.on_linux : c.elsewhere) + "next");
        }
    }
}

// ESC 8 goes wherever the last ESC 7 put the cursor, or home when there was
// none: the renderer uses it only after its own ESC 7 since the terminal's
// content was last unknown (the start, a resize, a resume), and the frames
// stay right when someone else saved a cursor in between.
TEST(Renderer, RestoresOnlyACursorItSavedItself) {
    VirtualTerminal terminal;
    Renderer renderer;
    bool own_cursor_saved = false;
    ProgramFrames program(renderer, terminal, [&](int frame) {
        if (frame % 11 == 7) {  // stopped and resumed, or resized
            terminal.feed(stop_bytes(ScreenRows) + "\x1b[12;40H\x1b[31;44m\0337\x1b[0m$ fg");
            if (frame % 2 == 0) {
                renderer.invalidate();
            } else {
                terminal.resize(30, 100);
                renderer.set_terminal_size(30, 100);
                terminal.resize(25, 80);
                renderer.set_terminal_size(25, 80);
            }
        }
    });
    program.run(ManyKeys + ManyKeys + "/");
    std::size_t restores = 0;
    for (std::size_t frame = 0; frame < program.frames.size(); ++frame) {
        const std::string& bytes = program.frames[frame];
        for (std::size_t at = 0; (at = bytes.find('\x1b', at)) != std::string::npos; ++at) {
            if (bytes.compare(at, 2, "\0337") == 0) own_cursor_saved = true;
            if (bytes.compare(at, 2, "\0338") == 0) {
                EXPECT_TRUE(own_cursor_saved) << "frame " << frame;
                ++restores;
            }
        }
        if (frame % 11 == 6) own_cursor_saved = false;  // the next frame comes after the hand-over
    }
    EXPECT_GT(restores, 10u) << "the saved cursor is used at all";
}

}  // namespace
}  // namespace tarvosian
