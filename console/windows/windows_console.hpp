#pragma once
// The Windows console back end: the one place that talks to the operating
// system on Windows. It keeps the screen model and, right before it waits for
// a key, writes the rows that changed as character/attribute cells into the
// console window's visible region. Keys are read as console input records.
// Input from a file or pipe is taken as bytes, and output to a file or pipe
// gets the bytes a terminal would, as on the other systems.

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>
#include <windows.h>

#include "console/model_console.hpp"
#include "console/vt/renderer.hpp"
#include "console/windows/console_cells.hpp"
#include "console/windows/windows_keys.hpp"

namespace tarvosian {

class WindowsConsole final : public ScreenModelConsole {
public:
    // Puts a console input on `input` into raw mode (no processed, line or echo
    // input) and hides the cursor of a console screen buffer on `output`.
    WindowsConsole(HANDLE input, HANDLE output);
    ~WindowsConsole() override;
    WindowsConsole(const WindowsConsole&) = delete;
    WindowsConsole& operator=(const WindowsConsole&) = delete;

    // Shows the last frame and hands the console back as it was found, the
    // cursor shown where the model's cursor stands.
    void finish();

    // The console's control handler, which the system calls on a thread of
    // its own: Ctrl+Break and Ctrl+C become keys; on the console's close, a
    // logoff or a shutdown the console is handed back before the process ends.
    // Once the console is being destroyed it does nothing.
    static BOOL WINAPI on_console_event(DWORD event);

private:
    // The lock of what is written to the console, which knows the thread
    // that holds it.
    class Lock {
    public:
        void lock() {
            mutex_.lock();
            owner_.store(GetCurrentThreadId());
        }
        void unlock() {
            owner_.store(0);  // no thread has the id 0
            mutex_.unlock();
        }
        bool held_here() const { return owner_.load() == GetCurrentThreadId(); }

    private:
        std::mutex mutex_;
        std::atomic<DWORD> owner_{0};
    };

    // Proof that the lock is held, which every _locked function asks for: the
    // compiler then refuses a call made without it.
    class Held {
    public:
        explicit Held(Lock& lock) : lock_(&lock) { lock.lock(); }
        ~Held() {
            if (lock_ != nullptr) lock_->unlock();
        }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        // For a thread that holds the lock already: an illegal call made
        // while the console is written to.
        static Held already_held() { return Held(); }

    private:
        Held() = default;
        Lock* lock_ = nullptr;
    };

    enum class Input { Console, File, Stream };  // Stream: a pipe or a device
    struct Position {
        int row = 1;
        int column = 1;
    };

    static BOOL handle_console_event(DWORD event);
    static void restore_after_illegal_call();

    // At the end of redirected input the process ends here, with status 0.
    void fill_key_queue(std::string& keys) override;
    void read_records(std::string& keys);
    void read_bytes(std::string& keys);
    bool bytes_waiting() const;
    void present();
    void let_go();
    [[noreturn]] void end_of_input();

    // These run with lock_ held: a console event may hand the console back
    // on a thread of its own while the main flow paints.
    void present_locked(const Held& held);
    void paint_window_locked(const Held& held);
    void repaint_whole_window_locked(const SMALL_RECT& window, const Held& held);
    // Hands the console back without a last frame.
    void let_go_locked(const Held& held);
    // Nothing more can be shown: hands the keyboard back and ends the process.
    [[noreturn]] void output_lost_locked(const Held& held);

    // False when the output takes no more: a closed pipe, a full disk.
    [[nodiscard]] bool write_bytes(std::string_view bytes) const;

    // The model's cursor as the last frame left it, where the hand-back puts
    // the console's cursor: the model itself belongs to the main flow.
    Position shown_cursor_;
    Renderer renderer_;  // for output to a file or pipe
    std::string frame_bytes_;
    // What the window shows of the model, and the same cells as the
    // console's writes take them.
    ConsoleGrid shown_{};
    std::array<CHAR_INFO, std::tuple_size_v<ConsoleGrid>> written_{};
    std::vector<CHAR_INFO> window_cells_;
    SMALL_RECT shown_window_{};
    bool shown_known_ = false;

    std::array<INPUT_RECORD, 128> records_{};
    KeyRecordReader key_reader_;
    std::array<char, 4096> bytes_{};

    HANDLE input_;
    HANDLE output_;
    Input input_kind_ = Input::Stream;
    bool output_is_console_ = false;
    bool output_lost_ = false;  // a write failed: the hand-back writes nothing more
    DWORD original_input_mode_ = 0;
    bool raw_mode_ = false;
    CONSOLE_CURSOR_INFO original_cursor_{};
    bool cursor_hidden_ = false;
    WORD original_attributes_ = 0;
    bool attributes_known_ = false;
    // Held while the console is written to or handed back: the console's
    // close, logoff and shutdown events come on a thread of their own.
    Lock lock_;
    bool finished_ = false;
};

}  // namespace tarvosian
