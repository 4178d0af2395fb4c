#include "console/windows/windows_console.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "console/vt/cursor_bytes.hpp"
#include "console/windows/windows_keys.hpp"

namespace tarvosian {

namespace {

// The console the control handler serves. The handler reads it, and works
// on it, with the handler lock held for reading; the destructor clears it
// with the lock held for writing, so that a handler already running is done
// before the console goes. A slim lock needs no destructor: the handler may
// still run while the process ends.
std::atomic<WindowsConsole*> active_console{nullptr};
SRWLOCK handler_lock = SRWLOCK_INIT;

CHAR_INFO char_info(const ConsoleCell& cell) {
    CHAR_INFO info{};
    info.Char.UnicodeChar = static_cast<WCHAR>(cell.character);
    info.Attributes = cell.attributes;
    return info;
}

bool same(const SMALL_RECT& a, const SMALL_RECT& b) {
    return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

// What lies around the model in a window larger than 80 x 25: black blanks.
constexpr WORD BlankAttributes = 7;

// Older consoles fail a write whose cells take more than about 64 KiB; a
// large window is written in bands well below that.
constexpr int MaxCellsPerWrite = 8192;

}  // namespace

WindowsConsole::WindowsConsole(HANDLE input, HANDLE output) : input_(input), output_(output) {
    DWORD mode = 0;
    if (GetConsoleMode(input_, &mode) != 0) {
        input_kind_ = Input::Console;
        original_input_mode_ = mode;
        // Every key reaches the program as a key record: Ctrl+C is the key 3,
        // nothing is echoed or collected into lines, and no key arrives as a
        // terminal sequence. Size changes of the window arrive as records too.
        DWORD raw = mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                               ENABLE_VIRTUAL_TERMINAL_INPUT);
        raw |= ENABLE_WINDOW_INPUT;
        raw_mode_ = SetConsoleMode(input_, raw) != 0;
    } else {
        input_kind_ = GetFileType(input_) == FILE_TYPE_DISK ? Input::File : Input::Stream;
    }

    output_is_console_ = GetConsoleMode(output_, &mode) != 0;
    if (output_is_console_) {
        CONSOLE_SCREEN_BUFFER_INFO info;
        attributes_known_ = GetConsoleScreenBufferInfo(output_, &info) != 0;
        if (attributes_known_) original_attributes_ = info.wAttributes;
        if (GetConsoleCursorInfo(output_, &original_cursor_) != 0) {
            CONSOLE_CURSOR_INFO hidden = original_cursor_;
            hidden.bVisible = FALSE;
            cursor_hidden_ = SetConsoleCursorInfo(output_, &hidden) != 0;
        }
    }

    active_console = this;
    SetConsoleCtrlHandler(&WindowsConsole::on_console_event, TRUE);
    set_illegal_call_cleanup(&WindowsConsole::restore_after_illegal_call);
}

WindowsConsole::~WindowsConsole() {
    // First no handler may reach this console any more, then the console is
    // handed back.
    AcquireSRWLockExclusive(&handler_lock);
    WindowsConsole* self = this;
    if (active_console.compare_exchange_strong(self, nullptr)) set_illegal_call_cleanup(nullptr);
    ReleaseSRWLockExclusive(&handler_lock);
    SetConsoleCtrlHandler(&WindowsConsole::on_console_event, FALSE);
    finish();
}

BOOL WINAPI WindowsConsole::on_console_event(DWORD event) {
    AcquireSRWLockShared(&handler_lock);
    const BOOL handled = handle_console_event(event);
    ReleaseSRWLockShared(&handler_lock);
    return handled;
}

BOOL WindowsConsole::handle_console_event(DWORD event) {
    WindowsConsole* console = active_console.load();
    if (console == nullptr) return FALSE;  // the console is being destroyed, or was
    if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && console->input_kind_ == Input::Console) {
        // Ctrl+Break always comes as an event, and Ctrl+C may (wine sends one):
        // each becomes a key record, read in turn with the keys typed. Should
        // the keyboard's own record of the Ctrl+Break come too, the key reader
        // takes the two for one press.
        INPUT_RECORD record{};
        record.EventType = KEY_EVENT;
        record.Event.KeyEvent = event == CTRL_C_EVENT ? ctrl_c_record() : break_record();
        DWORD written = 0;
        if (WriteConsoleInputW(console->input_, &record, 1, &written) != 0 && written == 1) return TRUE;
    }
    // The console is closing or the session ends, or the keys come from a
    // file or pipe and the keyboard asks the program to stop: the console is
    // handed back, then the system ends the process.
    console->let_go();
    return FALSE;
}

void WindowsConsole::restore_after_illegal_call() {
    WindowsConsole* console = active_console.load();
    if (console == nullptr) return;
    // An illegal call made while this thread writes to the console must not
    // wait for a lock it holds itself; the process ends right after.
    if (console->lock_.held_here()) {
        console->let_go_locked(Held::already_held());
    } else {
        console->let_go();
    }
}

void WindowsConsole::fill_key_queue(std::string& keys) {
    if (input_kind_ == Input::Console) {
        read_records(keys);
    } else {
        read_bytes(keys);
    }
}

void WindowsConsole::read_records(std::string& keys) {
    // Keys already typed are handled first, with no frame between them; the
    // window is brought up to date only when the program is about to wait.
    DWORD waiting = 0;
    if (GetNumberOfConsoleInputEvents(input_, &waiting) == 0 || waiting == 0) present();
    DWORD count = 0;
    if (ReadConsoleInputW(input_, records_.data(), static_cast<DWORD>(records_.size()), &count) == 0) {
        end_of_input();  // the console went away
    }
    for (DWORD i = 0; i < count; ++i) {
        const INPUT_RECORD& record = records_[i];
        if (record.EventType == KEY_EVENT) {
            key_reader_.read(record.Event.KeyEvent, keys);
        } else if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
            // Whatever the console did with its cells, the next frame
            // shows the whole model again.
            shown_known_ = false;
        }
        // Mouse, focus and menu records are no keys.
    }
}

void WindowsConsole::read_bytes(std::string& keys) {
    // A file never keeps the program waiting; a pipe or a device may.
    if (input_kind_ == Input::Stream && !bytes_waiting()) present();
    DWORD count = 0;
    const BOOL read = ReadFile(input_, bytes_.data(), static_cast<DWORD>(bytes_.size()), &count, nullptr);
    // The end of a file, and a pipe whose writer closed it: Windows reports
    // the broken pipe, wine reads zero bytes.
    if (read == 0 || count == 0) end_of_input();
    keys.assign(bytes_.data(), count);
}

bool WindowsConsole::bytes_waiting() const {
    DWORD available = 0;
    return PeekNamedPipe(input_, nullptr, 0, nullptr, &available, nullptr) != 0 && available > 0;
}

void WindowsConsole::present() {
    const Held held(lock_);
    present_locked(held);
}

void WindowsConsole::present_locked(const Held& held) {
    if (finished_) return;
    shown_cursor_ = Position{model_.cursor_row(), model_.cursor_column()};
    if (output_is_console_) {
        paint_window_locked(held);
        return;
    }
    frame_bytes_.clear();
    renderer_.render(model_, frame_bytes_);
    if (!write_bytes(frame_bytes_)) output_lost_locked(held);
}

void WindowsConsole::paint_window_locked(const Held& held) {
    // The console's buffer may be larger than its window: the model is drawn
    // at the top left of what the window shows, and clipped to it.
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(output_, &info) == 0) output_lost_locked(held);
    const SMALL_RECT window = info.srWindow;
    if (!shown_known_ || !same(window, shown_window_)) {
        repaint_whole_window_locked(window, held);
        return;
    }
    const int columns = std::min(ScreenColumns, window.Right - window.Left + 1);
    for (const RowRun& run : take_changed_rows(model_, shown_, window.Bottom - window.Top + 1, columns)) {
        for (int row = run.first; row < run.end; ++row) {
            for (int column = 1; column <= columns; ++column) {
                const std::size_t at = cell_index(row + 1, column);
                written_[at] = char_info(shown_[at]);
            }
        }
        SMALL_RECT region{window.Left, static_cast<SHORT>(window.Top + run.first),
                          static_cast<SHORT>(window.Left + columns - 1), static_cast<SHORT>(window.Top + run.end - 1)};
        if (WriteConsoleOutputW(output_, written_.data(), COORD{ScreenColumns, ScreenRows},
                                COORD{0, static_cast<SHORT>(run.first)}, &region) == 0) {
            output_lost_locked(held);
        }
    }
}

void WindowsConsole::repaint_whole_window_locked(const SMALL_RECT& window, const Held& held) {
    const int width = window.Right - window.Left + 1;
    const int height = window.Bottom - window.Top + 1;
    for (std::size_t at = 0; at < shown_.size(); ++at) shown_[at] = console_cell(model_.cells()[at]);
    CHAR_INFO blank{};
    blank.Char.UnicodeChar = L' ';
    blank.Attributes = BlankAttributes;
    window_cells_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), blank);
    for (int row = 0; row < std::min(ScreenRows, height); ++row) {
        for (int column = 0; column < std::min(ScreenColumns, width); ++column) {
            window_cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                          static_cast<std::size_t>(column)] = char_info(shown_[cell_index(row + 1, column + 1)]);
        }
    }
    const int band = std::max(1, MaxCellsPerWrite / width);
    for (int top = 0; top < height; top += band) {
        const int bottom = std::min(height, top + band) - 1;
        SMALL_RECT region{window.Left, static_cast<SHORT>(window.Top + top), window.Right,
                          static_cast<SHORT>(window.Top + bottom)};
        if (WriteConsoleOutputW(output_, window_cells_.data(),
                                COORD{static_cast<SHORT>(width), static_cast<SHORT>(height)},
                                COORD{0, static_cast<SHORT>(top)}, &region) == 0) {
            output_lost_locked(held);
        }
    }
    shown_window_ = window;
    shown_known_ = true;
}

bool WindowsConsole::write_bytes(std::string_view bytes) const {
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        if (WriteFile(output_, bytes.data(), size, &written, nullptr) == 0 || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

void WindowsConsole::finish() {
    const Held held(lock_);
    if (finished_) return;
    present_locked(held);
    let_go_locked(held);
}

void WindowsConsole::let_go() {
    const Held held(lock_);
    if (!finished_) let_go_locked(held);
}

void WindowsConsole::let_go_locked(const Held& /*held*/) {
    finished_ = true;
    if (output_is_console_) {
        // The last screen stays; the cursor is shown in its own shape where the
        // model's cursor stands, and later output has the colours it had.
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (!output_lost_ && GetConsoleScreenBufferInfo(output_, &info) != 0) {
            const SMALL_RECT& window = info.srWindow;
            const COORD cursor{static_cast<SHORT>(std::min<int>(window.Left + shown_cursor_.column - 1, window.Right)),
                               static_cast<SHORT>(std::min<int>(window.Top + shown_cursor_.row - 1, window.Bottom))};
            SetConsoleCursorPosition(output_, cursor);
        }
        if (attributes_known_) SetConsoleTextAttribute(output_, original_attributes_);
        if (cursor_hidden_) {
            CONSOLE_CURSOR_INFO shown = original_cursor_;
            shown.bVisible = TRUE;
            SetConsoleCursorInfo(output_, &shown);
            cursor_hidden_ = false;
        }
    } else if (!output_lost_) {
        char bytes[HandOverBytesSize];
        // Whether or not these arrive, the console is given back all the same.
        static_cast<void>(write_bytes(hand_over_bytes(shown_cursor_.row, shown_cursor_.column, bytes)));
    }
    if (raw_mode_) SetConsoleMode(input_, original_input_mode_);
    raw_mode_ = false;
}

void WindowsConsole::end_of_input() {
    finish();
    std::exit(EXIT_SUCCESS);
}

void WindowsConsole::output_lost_locked(const Held& held) {
    // End quietly: there is nowhere to say why.
    output_lost_ = true;
    let_go_locked(held);
    std::_Exit(EXIT_FAILURE);
}

}  // namespace tarvosian
