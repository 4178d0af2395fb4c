#pragma once
// A pseudo-terminal and the bytes through it: keys written at the master side
// while what the program writes is read, so that neither side blocks on a
// long stream, and every byte read handed to a sink.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>
#include <termios.h>

namespace tarvosian::test_support {

class PtyPump {
public:
    using Sink = std::function<void(std::string_view)>;

    PtyPump(int rows, int columns, Sink sink);
    ~PtyPump();
    PtyPump(const PtyPump&) = delete;
    PtyPump& operator=(const PtyPump&) = delete;

    // Writes all of `keys`, reading meanwhile; throws when the terminal takes
    // none for a minute.
    void write_all(std::string_view keys);
    // Reads what is there, waiting up to `wait` for the first byte; the count
    // read (0 after the wait, or once hung up).
    std::size_t read_available(std::chrono::milliseconds wait, std::size_t at_most = 65536);
    void resize(int rows, int columns) const;
    // Closes both sides: the terminal hangs up under the program.
    void hang_up();
    // The terminal takes no more output, as after XOFF, until restart_output.
    void stop_output() const;
    void restart_output() const;
    termios modes() const;

    int master_fd() const { return master_; }
    // The program's side, kept open so that the terminal outlives the program.
    int slave_fd() const { return slave_; }

private:
    int master_ = -1;
    int slave_ = -1;
    Sink sink_;
};

// Two termios are the same in every field a program may change.
bool same_modes(const termios& a, const termios& b);

}  // namespace tarvosian::test_support
