// The Windows console back end in a console of the test's own: keys go into
// its input as records, and what it draws is read back cell by cell.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/windows/windows_console.hpp"
#include "tests/support/eventually.hpp"

namespace tarvosian {
namespace {

// A death test runs the test again in a child process that shares the
// console: the child must not make one of its own.
constexpr const char* SharedConsole = "TARVOSIAN_TEST_CONSOLE";

// The input modes of a console as a shell leaves them.
constexpr DWORD UserInputMode = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT;
// The bits that must be clear while the back end holds the console. With them set, the system
// would handle Ctrl+C itself, hold input until Enter and echo it.
constexpr DWORD RawModeOff = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;

// What the console holds before the program draws: dots, black on grey.
constexpr wchar_t Dot = L'.';
// The high four bits are the background and the low four the foreground, so 0x70 is black on grey.
// It differs from the 7 of a cleared window, which tells untouched cells from cleared ones.
constexpr WORD DotAttributes = 0x70;

// By default a single press with no modifier held. Fields not set here, such as the scan code,
// stay zero.
INPUT_RECORD key_record(WORD virtual_key, wchar_t character, DWORD state = 0, WORD repeat = 1, BOOL down = TRUE) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = repeat;
    record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    record.Event.KeyEvent.dwControlKeyState = state;
    return record;
}

// The tests share one console, opened once for the suite, and SetUp brings it back to a known
// state before each of them. The helpers are static so that lambdas without captures, some run on
// other threads, can call them.
class WindowsConsoleTest : public ::testing::Test {
protected:
    // If no console can be made, the handles keep their invalid value and SetUp skips each test
    // with the error stored here.
    static void SetUpTestSuite() {
        if (std::getenv(SharedConsole) == nullptr) {
            // A process can be attached to one console at a time, so the inherited one has to go
            // before AllocConsole can succeed.
            FreeConsole();
            if (AllocConsole() == 0) {
                allocation_error_ = GetLastError();
                return;
            }
            // Set once the console exists: the child of a death test inherits the environment,
            // skips the allocation and opens this same console.
            _putenv_s(SharedConsole, "1");
        }
        // These names reach the attached console even when the standard handles are redirected to
        // a file or pipe.
        input_ = open(L"CONIN$");
        output_ = open(L"CONOUT$");
        // Wine with no graphics driver it can load still says the console
        // was made, but its conhost has no window and no buffer.
        CONSOLE_SCREEN_BUFFER_INFO shown{};
        windowless_ =
            GetConsoleWindow() == nullptr && (GetConsoleScreenBufferInfo(output_, &shown) == 0 || shown.dwSize.X == 0);
    }

    // Undoes what an earlier test may have left: size, modes, cursor, colours and contents. The
    // resize comes before the dots, so that they cover the whole new buffer.
    void SetUp() override {
        if (input_ == INVALID_HANDLE_VALUE || output_ == INVALID_HANDLE_VALUE) {
            GTEST_SKIP() << "no console of its own (AllocConsole error " << allocation_error_
                         << "); under wine it needs the null graphics driver: "
                            "HKCU\\Software\\Wine\\Drivers Graphics=null";
        }
        if (windowless_) {
            GTEST_SKIP() << "the console was made without a window or a buffer: under wine its conhost "
                            "found no graphics driver (it needs the null one: "
                            "HKCU\\Software\\Wine\\Drivers Graphics=null)";
        }
        // Drops events an earlier test left unread, which would otherwise be taken as this test's
        // keys.
        FlushConsoleInputBuffer(input_);
        SetConsoleMode(input_, UserInputMode);
        ASSERT_TRUE(resize(80, 25, SMALL_RECT{0, 0, 79, 24}));
        const CONSOLE_CURSOR_INFO cursor{25, TRUE};
        SetConsoleCursorInfo(output_, &cursor);
        SetConsoleTextAttribute(output_, 7);
        fill_with_dots();
        SetConsoleCursorPosition(output_, COORD{0, 0});
    }

    // Both handles ask for read and write access, since the tests put records into the input and
    // read cells back from the output.
    static HANDLE open(const wchar_t* name) {
        return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    }

    // A buffer of the given size showing the given window of it.
    static bool resize(SHORT columns, SHORT rows, SMALL_RECT window) {
        // A buffer cannot be made smaller than its window, nor a window larger than its buffer.
        // Shrinking the window to one cell first lets the size change in either direction, for
        // example from 80 x 25 to 60 x 20.
        const SMALL_RECT smallest{0, 0, 0, 0};
        SetConsoleWindowInfo(output_, TRUE, &smallest);
        SetConsoleScreenBufferSize(output_, COORD{columns, rows});
        SetConsoleWindowInfo(output_, TRUE, &window);
        // The result is judged by what the console now reports, not by the return values of the
        // calls, so a size that was refused or adjusted gives false.
        const CONSOLE_SCREEN_BUFFER_INFO shown = info();
        return shown.dwSize.X == columns && shown.dwSize.Y == rows && shown.srWindow.Left == window.Left &&
               shown.srWindow.Top == window.Top && shown.srWindow.Right == window.Right &&
               shown.srWindow.Bottom == window.Bottom;
    }

    static CONSOLE_SCREEN_BUFFER_INFO info() {
        CONSOLE_SCREEN_BUFFER_INFO shown{};
        GetConsoleScreenBufferInfo(output_, &shown);
        return shown;
    }

    // The fill runs on from row to row, so one count covers the buffer: 80 x 25 is 2000 cells.
    // Characters and attributes need a call each, and the cursor does not move.
    static void fill_with_dots() {
        const CONSOLE_SCREEN_BUFFER_INFO shown = info();
        const DWORD cells = static_cast<DWORD>(shown.dwSize.X) * static_cast<DWORD>(shown.dwSize.Y);
        DWORD written = 0;
        FillConsoleOutputCharacterW(output_, Dot, cells, COORD{0, 0}, &written);
        FillConsoleOutputAttribute(output_, DotAttributes, cells, COORD{0, 0}, &written);
    }

    // Buffer positions count from 0.
    static CHAR_INFO cell(SHORT x, SHORT y) {
        CHAR_INFO read{};
        SMALL_RECT region{x, y, x, y};
        ReadConsoleOutputW(output_, &read, COORD{1, 1}, COORD{0, 0}, &region);
        return read;
    }
    // A character outside ASCII reads as '?', so it fails a comparison with plain text instead of
    // being cut down to a wrong letter.
    static std::string text(SHORT x, SHORT y, int length) {
        std::string characters;
        for (int i = 0; i < length; ++i) {
            const wchar_t character = cell(static_cast<SHORT>(x + i), y).Char.UnicodeChar;
            characters += character < 0x80 ? static_cast<char>(character) : '?';
        }
        return characters;
    }
    static WORD attributes(SHORT x, SHORT y) { return cell(x, y).Attributes; }

    static DWORD input_mode() {
        DWORD mode = 0;
        GetConsoleMode(input_, &mode);
        return mode;
    }
    static CONSOLE_CURSOR_INFO cursor() {
        CONSOLE_CURSOR_INFO shown{};
        GetConsoleCursorInfo(output_, &shown);
        return shown;
    }

    // The records go in as one batch, in order. A failed assertion here returns from this helper
    // alone; the calling test goes on.
    static void type(const std::vector<INPUT_RECORD>& records) {
        DWORD written = 0;
        WriteConsoleInputW(input_, records.data(), static_cast<DWORD>(records.size()), &written);
        ASSERT_EQ(written, records.size());
    }

    // Reads a key that is typed only once `shown` holds, that is once the
    // back end has drawn its frame and waits; gives up after five seconds.
    static unsigned char read_key_once(WindowsConsole& console, const std::function<bool()>& shown) {
        std::atomic<bool> was_shown{false};
        std::thread typist([&] {
            was_shown = test_support::eventually(shown, std::chrono::seconds(5));
            // Typed even when the frame never appeared: read_key would otherwise block for good,
            // and the test would hang instead of failing.
            type({key_record('K', L'k')});
        });
        const unsigned char key = console.read_key();
        // The typist uses locals of this function by reference, so it must end before they go.
        // After the join was_shown also has its final value.
        typist.join();
        EXPECT_TRUE(was_shown) << "the frame did not appear while the back end waited for a key";
        return key;
    }

    static inline HANDLE input_ = INVALID_HANDLE_VALUE;
    static inline HANDLE output_ = INVALID_HANDLE_VALUE;
    static inline DWORD allocation_error_ = 0;
    static inline bool windowless_ = false;
};

TEST_F(WindowsConsoleTest, TakesRawInputAndHidesTheCursorThenHandsTheConsoleBackAsFound) {
    // Unlike both the 7 from SetUp and the 13 drawn below, so the check after finish shows that
    // the attribute found at the start came back.
    SetConsoleTextAttribute(output_, 0x1E);
    const DWORD modes_before = input_mode();
    {
        WindowsConsole console(input_, output_);
        EXPECT_EQ(input_mode() & RawModeOff, 0u);
        EXPECT_NE(input_mode() & ENABLE_WINDOW_INPUT, 0u);
        EXPECT_FALSE(cursor().bVisible);

        console.clear_screen();
        console.set_color(13, 0);
        console.move_cursor(17, 5);
        console.print_line("last line");
        console.finish();

        // These checks run while the object still lives, so it is finish that hands the console
        // back. The check after the block shows that the destructor leaves the modes as they were.
        EXPECT_EQ(input_mode(), modes_before);
        EXPECT_TRUE(cursor().bVisible);
        EXPECT_EQ(cursor().dwSize, 25u);
        // The line was printed on row 17, which moves the model's cursor to the start of row 18,
        // and the buffer counts from 0.
        EXPECT_EQ(info().dwCursorPosition.X, 0);  // row 18, column 1
        EXPECT_EQ(info().dwCursorPosition.Y, 17);
        EXPECT_EQ(info().wAttributes, 0x1E);
        EXPECT_EQ(text(4, 16, 9), "last line");  // the last screen stays
        EXPECT_EQ(attributes(4, 16), 13);
    }
    EXPECT_EQ(input_mode(), modes_before);
}

TEST_F(WindowsConsoleTest, DrawsTheModelAtTheTopLeftOfTheVisibleWindowInItsColours) {
    // A buffer taller and wider than its window, scrolled away from its origin.
    const SMALL_RECT window{5, 40, 104, 69};
    // The window spans columns 5 to 104 and rows 40 to 69, which leaves 20 columns to the right of
    // the 80 x 25 model and 5 rows below it.
    if (!resize(120, 300, window)) GTEST_SKIP() << "the console does not take a 100 x 30 window on a 120 x 300 buffer";
    fill_with_dots();
    {
        WindowsConsole console(input_, output_);
        console.clear_screen();
        console.set_color(14, 0);
        console.move_cursor(8, 32);
        console.print_line("ROLL 2d6: ");
        console.set_color(9, 0);
        console.move_cursor(8, 42);
        console.print_line(" 9");
        console.set_color(4, 0);
        console.move_cursor(1, 1);
        console.print_line("red");
        console.set_color(1, 0);
        // The text ends in column 80 of row 25, the model's last cell. The checks on rows 1 and 8
        // would fail if ending the line there scrolled the screen.
        console.move_cursor(25, 78);
        console.print_line("blu");
        console.finish();
    }
    // Model positions count from 1 and buffer positions from 0: column 32 is 5 + 32 - 1 = 36, and
    // row 8 is 40 + 8 - 1 = 47.
    const auto x = [&](int column) { return static_cast<SHORT>(window.Left + column - 1); };
    const auto y = [&](int row) { return static_cast<SHORT>(window.Top + row - 1); };
    EXPECT_EQ(text(x(32), y(8), 12), "ROLL 2d6:  9");
    EXPECT_EQ(attributes(x(32), y(8)), 14);  // yellow on black
    // The ten characters of the label fill columns 32 to 41, so column 41 is its trailing blank,
    // still in the label's colour. The 9 stands in column 43.
    EXPECT_EQ(attributes(x(41), y(8)), 14);
    EXPECT_EQ(attributes(x(43), y(8)), 9);  // light blue
    EXPECT_EQ(text(x(1), y(1), 3), "red");
    // Colour 4 must come out red and colour 1 blue. In the ANSI order the two are the other way
    // round, so a mix-up would show here.
    EXPECT_EQ(attributes(x(1), y(1)), FOREGROUND_RED);
    EXPECT_EQ(text(x(78), y(25), 3), "blu");
    EXPECT_EQ(attributes(x(78), y(25)), FOREGROUND_BLUE);
    EXPECT_EQ(text(x(1), y(2), 1), " ");  // a blank of the cleared model: black
    EXPECT_EQ(attributes(x(1), y(2)) & 0xF0, 0);

    // The rest of the window is cleared to black; the buffer outside it is untouched.
    for (const auto& [column, row] : {std::pair{81, 1}, {100, 1}, {1, 26}, {100, 30}}) {
        EXPECT_EQ(text(x(column), y(row), 1), " ") << column << "," << row;
        // Here the cells carry 7, the attribute SetUp gave the console, and no longer that of the
        // dots.
        EXPECT_EQ(attributes(x(column), y(row)), 7) << column << "," << row;
    }
    for (const auto& [bx, by] : {std::pair<SHORT, SHORT>{0, 0}, {4, 40}, {105, 40}, {5, 39}, {5, 70}}) {
        // Apart from the buffer's origin, these cells touch the window from outside: left of it,
        // right of it, above and below.
        EXPECT_EQ(text(bx, by, 1), ".") << bx << "," << by;
        EXPECT_EQ(attributes(bx, by), DotAttributes) << bx << "," << by;
    }
}

TEST_F(WindowsConsoleTest, KeysAlreadyTypedAreReadInOrderWithNoFrameBetweenThem) {
    WindowsConsole console(input_, output_);
    console.set_color(15, 0);
    console.move_cursor(1, 1);
    console.print_line("frame");

    INPUT_RECORD focus{};
    focus.EventType = FOCUS_EVENT;
    focus.Event.FocusEvent.bSetFocus = TRUE;
    INPUT_RECORD mouse{};
    mouse.EventType = MOUSE_EVENT;
    mouse.Event.MouseEvent.dwButtonState = FROM_LEFT_1ST_BUTTON_PRESSED;
    // Ten records make eight keys. The key release, Shift alone, the focus event and the mouse
    // event give none, Up gives 0, Ctrl+C gives 3, and the repeat count of 3 gives three x.
    type({
        key_record('E', L'e'),
        key_record('E', L'e', 0, 1, FALSE),
        key_record(VK_SHIFT, 0, SHIFT_PRESSED),
        key_record(VK_UP, 0, ENHANCED_KEY),
        focus,
        key_record('C', 3, LEFT_CTRL_PRESSED),
        mouse,
        key_record(VK_ESCAPE, 0),
        key_record('X', L'x', 0, 3),
        key_record(VK_OEM_2, L'/'),
    });
    for (const int expected : {int{'e'}, 0, 3, 27, int{'x'}, int{'x'}, int{'x'}, int{'/'}})
        EXPECT_EQ(console.read_key(), expected);
    // The dots from SetUp must still be there: a frame is drawn when the back end has to wait for
    // a key, and here one was always ready.
    EXPECT_EQ(text(0, 0, 5), ".....") << "a frame was drawn before the keys typed were read";

    // No wait ever drew this frame, so finish has to bring it to the console.
    console.finish();
    EXPECT_EQ(text(0, 0, 5), "frame");
}

TEST_F(WindowsConsoleTest, OnlyTheRowsThatChangedAreWrittenAndASizeEventRepaintsAll) {
    WindowsConsole console(input_, output_);
    console.clear_screen();
    console.move_cursor(3, 1);
    console.print_line("row three");
    console.move_cursor(5, 1);
    console.print_line("row five");
    EXPECT_EQ(read_key_once(console, [] { return text(0, 2, 9) == "row three"; }), 'k');
    EXPECT_EQ(text(0, 4, 8), "row five");

    // Someone else writes into rows 4 and 5; the model changes row 3 only.
    DWORD written = 0;
    // Row 4 is blank in the model and row 5 holds text. As neither changes in the model, the
    // foreign letters must outlast the next frame, leaving "zzz five" on row 5.
    WriteConsoleOutputCharacterW(output_, L"zzz", 3, COORD{0, 3}, &written);
    WriteConsoleOutputCharacterW(output_, L"zzz", 3, COORD{0, 4}, &written);
    console.move_cursor(3, 1);
    console.print_line("ROW THREE");
    EXPECT_EQ(read_key_once(console, [] { return text(0, 2, 9) == "ROW THREE"; }), 'k');
    EXPECT_EQ(text(0, 3, 3), "zzz");
    EXPECT_EQ(text(0, 4, 8), "zzz five");

    // After a size event the whole model is shown again.
    INPUT_RECORD size_event{};
    size_event.EventType = WINDOW_BUFFER_SIZE_EVENT;
    size_event.Event.WindowBufferSizeEvent.dwSize = COORD{80, 25};
    // The buffer keeps its size, so the event alone must cause the repaint. It replaces the
    // foreign letters on rows 4 and 5, although the model has not changed.
    type({size_event});
    EXPECT_EQ(read_key_once(console, [] { return text(0, 4, 8) == "row five"; }), 'k');
    EXPECT_EQ(text(0, 3, 3), "   ");
    EXPECT_EQ(text(0, 2, 9), "ROW THREE");
}

TEST_F(WindowsConsoleTest, ASmallerWindowGetsTheTopLeftOfTheModelWithoutWrapOrScroll) {
    WindowsConsole console(input_, output_);
    console.clear_screen();
    console.move_cursor(1, 1);
    console.print_line("top");
    // The digits run from column 55 to 64, so a window 60 columns wide has room for the first six,
    // 0 to 5.
    console.move_cursor(10, 55);
    console.print_line("0123456789");
    console.move_cursor(22, 1);
    console.print_line("below the window");
    EXPECT_EQ(read_key_once(console, [] { return text(0, 0, 3) == "top"; }), 'k');

    if (!resize(60, 20, SMALL_RECT{0, 0, 59, 19})) GTEST_SKIP() << "the console does not take a 60 x 20 buffer";
    // Covers the earlier frame, so that text found afterwards must have been drawn after the
    // resize. No size event is typed here: the resize itself has to lead to the repaint.
    fill_with_dots();
    EXPECT_EQ(read_key_once(console, [] { return text(0, 0, 3) == "top"; }), 'k');
    EXPECT_EQ(text(54, 9, 6), "012345");
    EXPECT_EQ(text(0, 10, 4), "    ");  // nothing wrapped onto the next row
    // The window's last row shows the model's blank row 20. The text of row 22 is not pulled up
    // into view.
    EXPECT_EQ(text(0, 19, 5), "     ");

    console.finish();
    EXPECT_EQ(text(0, 0, 3), "top");           // nothing scrolled
    // Printing on row 22 left the model's cursor on row 23, which is 22 counted from 0; the last
    // row of the window is 19.
    EXPECT_EQ(info().dwCursorPosition.Y, 19);  // the model's row 23, kept in the window
    EXPECT_TRUE(cursor().bVisible);
}

// Reads one key; should none come within five seconds, a "w" typed then
// ends the wait.
int read_key_or_w(WindowsConsole& console, const std::function<void(const INPUT_RECORD&)>& type_one) {
    // Lets the watchdog see that a key has come. Without one it types a w, which ends the blocked
    // read and makes the caller's comparison fail. The caller passes the typing function in
    // because the fixture's own is protected.
    std::atomic<bool> read{false};
    std::thread watchdog([&] {
        if (!test_support::eventually([&] { return read.load(); }, std::chrono::seconds(5))) {
            type_one(key_record('W', L'w'));
        }
    });
    const int key = console.read_key();
    read = true;
    // The watchdog refers to the flag and to type_one, so it has to end before this function
    // returns.
    watchdog.join();
    return key;
}

TEST_F(WindowsConsoleTest, TheControlHandlerTurnsCtrlBreakAndCtrlCIntoKeys) {
    WindowsConsole console(input_, output_);
    const auto type_one = [](const INPUT_RECORD& record) { type({record}); };
    for (const auto& [event, key] : {std::pair<DWORD, int>{CTRL_BREAK_EVENT, 0}, {CTRL_C_EVENT, 3}}) {
        // The system calls the handler on a thread of its own.
        BOOL handled = FALSE;
        // The copy event = event is there because a lambda cannot capture a structured binding
        // directly before C++20. Joining at once makes sure that handled is set before it is
        // checked.
        std::thread([&, event = event] { handled = WindowsConsole::on_console_event(event); }).join();
        EXPECT_TRUE(handled) << "event " << event << " would end the process";
        EXPECT_EQ(read_key_or_w(console, type_one), key) << "event " << event;
    }
    EXPECT_FALSE(cursor().bVisible);  // still running
}

// A record and an event that pair up are one press, in whichever order they come. In these cases
// the number of zeros is the larger of the two counts: KKEE has two of each and gives two.
TEST_F(WindowsConsoleTest, CtrlBreakGivesZeroOnceWhetherItComesAsAnEventARecordOrBoth) {
    // What reaches the program of each press: K the keyboard's own record of
    // Ctrl+Break, E the console's event, which the handler turns into a record.
    const INPUT_RECORD keyboard = key_record(VK_CANCEL, 0, LEFT_CTRL_PRESSED | ENHANCED_KEY);
    constexpr char Keyboard = 'K';
    constexpr char Event = 'E';
    struct Case {
        const char* arrivals;  // in order
        std::string keys;
    };
    using namespace std::string_literals;
    // The s suffix keeps the length of the literal, so "\0"s is one zero key and not an empty
    // string.
    const std::vector<Case> cases{
        {"E", "\0"s},  {"K", "\0"s},      {"EE", "\0\0"s},   {"KK", "\0\0"s},   {"KE", "\0"s},
        {"EK", "\0"s}, {"KEKE", "\0\0"s}, {"EKKE", "\0\0"s}, {"KKEE", "\0\0"s},  // two presses before the first event
    };
    // One console serves all the cases, so nothing may carry over: the lone event of the first
    // case must not swallow the lone record of the second.
    WindowsConsole console(input_, output_);
    for (const Case& c : cases) {
        for (const char* arrival = c.arrivals; *arrival != '\0'; ++arrival) {
            if (*arrival == Keyboard) {
                type({keyboard});
            } else {
                ASSERT_EQ(*arrival, Event);
                std::thread([] { WindowsConsole::on_console_event(CTRL_BREAK_EVENT); }).join();
            }
        }
        // The slash marks the end of the case. Reading up to it shows missing and surplus zeros
        // alike, and never blocks on an empty queue.
        type({key_record(VK_OEM_2, L'/')});
        std::string keys;
        for (unsigned char key = console.read_key(); key != '/'; key = console.read_key()) {
            keys += static_cast<char>(key);
        }
        EXPECT_EQ(keys, c.keys) << c.arrivals;
    }
}

TEST_F(WindowsConsoleTest, TheConsoleEventsReachTheHandler) {
    WindowsConsole console(input_, output_);
    // Group 0 addresses the processes that share this console, so the event comes back to the test
    // itself. Here the system calls the handler, which the other tests call directly.
    if (GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0) == 0) {
        GTEST_SKIP() << "this console cannot generate control events (error " << GetLastError()
                     << "; wine 8 gives 6): the handler is tested on its own";
    }
    EXPECT_EQ(read_key_or_w(console, [](const INPUT_RECORD& record) { type({record}); }), 0);
}

TEST_F(WindowsConsoleTest, CloseLogoffAndShutdownHandTheConsoleBackBeforeTheEnd) {
    for (const DWORD event : {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
        fill_with_dots();
        // Read before the console object changes the modes. Each round builds a new object, and
        // the one before has been destroyed by then.
        const DWORD modes_before = input_mode();
        WindowsConsole console(input_, output_);
        console.move_cursor(12, 1);
        console.print_line("closing");
        EXPECT_EQ(read_key_once(console, [] { return text(0, 11, 7) == "closing"; }), 'k');
        BOOL handled = TRUE;
        // The handler has to restore the console before it returns. The FALSE it gives passes the
        // event on to the next handler, by default the one that ends the process.
        std::thread([&] { handled = WindowsConsole::on_console_event(event); }).join();
        EXPECT_FALSE(handled) << "event " << event << ": the system's own handler ends the process";
        EXPECT_EQ(input_mode(), modes_before) << "event " << event;
        EXPECT_TRUE(cursor().bVisible) << "event " << event;
        // The line on row 12 moved the model's cursor to row 13, which is 12 counted from 0.
        EXPECT_EQ(info().dwCursorPosition.Y, 12) << "event " << event;  // where the frame had it
        // Whatever the main flow still does until the end, nothing more is drawn.
        console.move_cursor(14, 1);
        console.print_line("after");
        console.finish();
        // The frame drawn earlier had replaced the dots on row 14 with blanks, so spaces mean that
        // "after" was not drawn.
        EXPECT_EQ(text(0, 13, 5), "     ") << "event " << event;
    }
}

// A console event that comes once the console is gone finds none: it writes
// no key and changes nothing, and the system's own handler takes it.
TEST_F(WindowsConsoleTest, TheHandlerDoesNothingOnceTheConsoleIsGone) {
    // Held by pointer so that the object can be destroyed while the test goes on and calls the
    // static handler without it.
    auto gone = std::make_unique<WindowsConsole>(input_, output_);
    gone.reset();
    const DWORD modes_before = input_mode();
    for (const DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT}) {
        BOOL handled = TRUE;
        std::thread([&] { handled = WindowsConsole::on_console_event(event); }).join();
        EXPECT_FALSE(handled) << "event " << event;
    }
    // Starts at 1 so that the 0 expected below must come from the call. SetUp emptied the queue,
    // so a record written by the handler would be counted.
    DWORD waiting = 1;
    ASSERT_NE(GetNumberOfConsoleInputEvents(input_, &waiting), 0);
    EXPECT_EQ(waiting, 0u);
    EXPECT_EQ(input_mode(), modes_before);
}

TEST_F(WindowsConsoleTest, IllegalFunctionCallHandsTheConsoleBackAndEndsWithStatus1) {
    // In this style the child starts the test program afresh and runs this test again up to the
    // statement below, instead of going on from a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const DWORD modes_before = input_mode();
    EXPECT_EXIT(
        {
            WindowsConsole console(input_, output_);
            console.set_color(32, 0);
        },
        ::testing::ExitedWithCode(1), "Illegal function call");
    // The modes and the cursor belong to the console, not to a process. Had the child ended
    // without restoring them, its changes would still show here in the parent.
    EXPECT_EQ(input_mode(), modes_before);
    EXPECT_TRUE(cursor().bVisible);
    EXPECT_EQ(cursor().dwSize, 25u);
}

}  // namespace
}  // namespace tarvosian
