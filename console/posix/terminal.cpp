#include "console/posix/terminal.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "console/posix/line_speed.hpp"

namespace tarvosian {

namespace {

// The line speeds a terminal may report. Every pseudo-terminal reports 38400
// baud unless someone sets another (sshd passes on the speed of the user's own
// terminal), so a line slower than that is taken at its word.
struct LineSpeed {
    speed_t code;
    long baud;
};
constexpr LineSpeed LineSpeeds[] = {
    {B50, 50},     {B75, 75},       {B110, 110},     {B134, 134},     {B150, 150},       {B200, 200},
    {B300, 300},   {B600, 600},     {B1200, 1200},   {B1800, 1800},   {B2400, 2400},     {B4800, 4800},
    {B9600, 9600}, {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400}};
constexpr long SlowBelowBaud = 38400;

// A byte on a serial line: a start bit, eight data bits, a stop bit.
constexpr long BitsPerByte = 10;

template <typename Clock>
typename Clock::duration time_to_send(std::int64_t bytes, std::int64_t bytes_per_second) {
    // A line of unknown speed is looked at again soon.
    if (bytes_per_second <= 0) return std::chrono::milliseconds(10);
    return std::chrono::duration_cast<typename Clock::duration>(
        std::chrono::microseconds(microseconds_to_send(bytes, bytes_per_second)));
}

// Input that never pauses still lets a frame out after this many bytes, so
// that the screen follows a flood.
constexpr std::size_t InputBetweenFrames = 4096;
// Keys read while a frame waits for room are kept up to this many: beyond it
// the system holds them.
constexpr std::size_t KeysAheadLimit = 65536;

// "Where is the cursor?" (DSR 6); the answer is ESC [ row ; column R.
constexpr std::string_view CursorQuestion = "\x1b[6n";
// A frame goes out while less than this is unanswered: about one frame, so a
// reader slower than its line falls behind by that much at most.
constexpr std::size_t UnansweredLimit = 1024;
// A terminal that has answered before is waited for no longer than this: an
// answer lost (taken by another program on the terminal, say) costs this
// once, and until the next answer the program waits for none. A reader of
// 250 bytes a second still answers well within it.
constexpr std::chrono::seconds AnswerTimeout{5};
// Questions asked and not yet answered, at most: a terminal that never
// answers gets no more.
constexpr std::size_t QuestionsLimit = 8;

bool same_terminal(int input_fd, int output_fd) {
    struct stat input = {};
    struct stat output = {};
    return ::fstat(input_fd, &input) == 0 && ::fstat(output_fd, &output) == 0 && S_ISCHR(input.st_mode) &&
           S_ISCHR(output.st_mode) && input.st_rdev == output.st_rdev;
}

}  // namespace

TerminalConsole::TerminalConsole(int input_fd, int output_fd)
    : owner_(input_fd, output_fd),
      output_fd_(output_fd),
      input_is_terminal_(::isatty(input_fd) == 1),
      output_is_terminal_(::isatty(output_fd) == 1),
      asks_(input_is_terminal_ && output_is_terminal_ && same_terminal(input_fd, output_fd)) {
    read_terminal_size();
    if (asks_) {
        owner_.await_answers_at_hand_back([this] { return answered_ && !questions_.empty(); },
                                          [this](const unsigned char* bytes, std::size_t count) {
                                              // Keys typed meanwhile are dropped with them.
                                              std::string dropped;
                                              decoder_.advance_to(Clock::now(), dropped);
                                              for (std::size_t i = 0; i < count; ++i) decoder_.feed(bytes[i], dropped);
                                              take_answers();
                                          });
    }
    read_line_speed();
    // TERM names the terminal on the output; a file or pipe gets the bytes of
    // a terminal like xterm, whatever TERM says.
    const char* term = std::getenv("TERM");
    if (output_is_terminal_ && term != nullptr) renderer_.set_traits(terminal_traits(term));
}

void TerminalConsole::read_terminal_size() {
    // Output to a file or pipe is drawn for an 80 x 25 terminal.
    winsize size{};
    if (::ioctl(output_fd_, TIOCGWINSZ, &size) == 0) renderer_.set_terminal_size(size.ws_row, size.ws_col);
}

void TerminalConsole::read_line_speed() {
    termios modes{};
    if (!output_is_terminal_ || ::tcgetattr(output_fd_, &modes) != 0) return;
    const speed_t speed = ::cfgetospeed(&modes);
    for (const LineSpeed& line : LineSpeeds) {
        if (line.code == speed) {
            line_bytes_per_second_ = line.baud / BitsPerByte;
            line_is_slow_ = line.baud < SlowBelowBaud;
        }
    }
}

void TerminalConsole::fill_key_queue(std::string& keys) {
    // Keys read while a frame waited for room come first.
    if (!keys_ahead_.empty()) {
        keys.swap(keys_ahead_);
        return;
    }
    if (input_end_.kind != TerminalOwner::Read::Kind::Bytes) end_input();
    // Keys already typed are handled first, with no frame between them; the
    // terminal is brought up to date only when the program is about to wait,
    // or once input that never pauses has brought enough.
    TerminalOwner::Woken woken = owner_.wait_for_input(Clock::now());
    if (woken == TerminalOwner::Woken::Deadline ||
        (woken == TerminalOwner::Woken::Input && input_since_frame_ >= InputBetweenFrames)) {
        std::optional<Clock::time_point> wake = decoder_.deadline();
        // While the line still carries older frames the next one waits, and
        // takes in every change made meanwhile, so that the screen never
        // falls behind the keys by more than a frame.
        const Clock::time_point now = Clock::now();
        const std::optional<Clock::time_point> line_busy = output_busy_until(now);
        const std::optional<Clock::time_point> answers_busy = round_trip_busy_until(now);
        if (line_busy || answers_busy) {
            // An answer comes as input, which ends the wait.
            for (const auto& busy_until : {line_busy, answers_busy}) {
                if (busy_until) wake = wake ? std::min(*wake, *busy_until) : *busy_until;
            }
        } else {
            present();
        }
        if (!keys_ahead_.empty()) return;  // keys came while the frame waited for room
        woken = owner_.wait_for_input(wake);
    }
    switch (woken) {
        case TerminalOwner::Woken::Input: read_input(keys); break;
        case TerminalOwner::Woken::Deadline: decoder_.advance_to(Clock::now(), keys); break;
        case TerminalOwner::Woken::Signal: handle_requests(); break;
    }
}

void TerminalConsole::read_input(std::string& keys) {
    const TerminalOwner::Read read = owner_.read_input(input_buffer_.data(), input_buffer_.size());
    if (read.kind != TerminalOwner::Read::Kind::Bytes) {
        // The end is acted on once the keys before it are handled.
        if (read.kind != TerminalOwner::Read::Kind::Nothing) input_end_ = read;
        return;
    }
    input_since_frame_ += read.count;
    if (!input_is_terminal_) {
        keys.append(reinterpret_cast<const char*>(input_buffer_.data()), read.count);
        return;
    }
    decoder_.advance_to(Clock::now(), keys);
    for (std::size_t i = 0; i < read.count; ++i) decoder_.feed(input_buffer_[i], keys);
    take_answers();
}

void TerminalConsole::take_answers() {
    std::vector<CursorReport>& reports = decoder_.cursor_reports();
    for (const CursorReport& report : reports) {
        // Answers come in the order asked; one that matches none (late, after
        // its question was given up) is dropped.
        const auto answered = std::find_if(questions_.begin(), questions_.end(),
                                           [&report](const Question& q) { return q.answer == report; });
        if (answered == questions_.end()) continue;
        questions_.erase(questions_.begin(), answered + 1);
        answered_ = true;
    }
    reports.clear();
}

std::optional<TerminalOwner::Clock::time_point> TerminalConsole::round_trip_busy_until(Clock::time_point now) {
    if (!answered_ || questions_.empty()) return std::nullopt;
    if (now - questions_.front().asked >= AnswerTimeout) {
        // The answer was lost: wait for none until one comes again.
        questions_.clear();
        answered_ = false;
        return std::nullopt;
    }
    // Frames sent unasked (questions_ full) are answered with a later question.
    std::size_t unanswered = unasked_bytes_;
    for (const Question& question : questions_) unanswered += question.bytes;
    if (unanswered < UnansweredLimit) return std::nullopt;
    return questions_.front().asked + AnswerTimeout;
}

std::optional<CursorReport> TerminalConsole::ask_after(std::string& frame) const {
    if (!asks_ || frame.empty() || questions_.size() >= QuestionsLimit) return std::nullopt;
    // Asked only with the cursor where the renderer knows it, and below the
    // first row, where an answer could be taken for F3 with a modifier.
    const std::optional<std::pair<int, int>> cursor = renderer_.cursor_position();
    if (!cursor || cursor->first == 1) return std::nullopt;
    frame += CursorQuestion;
    return CursorReport{cursor->first, cursor->second};
}

void TerminalConsole::note_sent(std::size_t bytes, std::optional<CursorReport> question) {
    if (!asks_) return;
    unasked_bytes_ += bytes;
    if (!question) return;
    questions_.push_back({*question, unasked_bytes_, Clock::now()});
    unasked_bytes_ = 0;
}

bool TerminalConsole::read_while_writing() {
    if (keys_ahead_.size() >= KeysAheadLimit || input_end_.kind != TerminalOwner::Read::Kind::Bytes) return false;
    read_input(keys_ahead_);
    return true;
}

void TerminalConsole::end_input() {
    leave_cursor_where_the_model_has_it();
    // The end of a file, or a terminal that went away.
    if (input_end_.kind == TerminalOwner::Read::Kind::End) owner_.end_of_input(render_frame());
    owner_.input_failed(input_end_.error, render_frame());
}

void TerminalConsole::handle_requests() {
    // However many signals came (a stop and its continue, a burst of
    // resizes), the terminal is repainted once, when the program next waits.
    const TerminalOwner::Requests requests = owner_.take_requests();
    bool repaint = requests.resized;
    switch (requests.job) {
        case TerminalOwner::Job::Stop:
            owner_.stop(renderer_.visible_rows());
            [[fallthrough]];  // continued, or the stop was dropped
        case TerminalOwner::Job::Continue:
            // Whoever had the terminal meanwhile may have changed its modes
            // and its content.
            owner_.take_back();
            repaint = true;
            break;
        case TerminalOwner::Job::None: break;
    }
    if (repaint) {
        // Whatever the terminal did with its content on a resize, the whole
        // model is shown again. Where the cursor stood when the terminal
        // answered, or whether the answer reached the program, is not known:
        // no answer asked before is awaited.
        questions_.clear();
        unasked_bytes_ = 0;
        read_terminal_size();
        renderer_.invalidate();
    }
}

std::optional<TerminalOwner::Clock::time_point> TerminalConsole::output_busy_until(Clock::time_point now) const {
    if (!output_is_terminal_) return std::nullopt;
    Clock::time_point until = line_is_slow_ ? line_free_at_ : now;
    // The bytes the system still holds for the line, where it tells (a
    // pseudo-terminal says none).
    int queued = 0;
    if (::ioctl(output_fd_, TIOCOUTQ, &queued) == 0 && queued > 0) {
        until = std::max(until, now + time_to_send<Clock>(queued, line_bytes_per_second_));
    }
    if (until <= now) return std::nullopt;
    return until;
}

void TerminalConsole::present() {
    input_since_frame_ = 0;
    for (;;) {
        leave_cursor_where_the_model_has_it();
        std::string& frame = render_frame();
        const std::optional<CursorReport> question = ask_after(frame);
        if (owner_.write_frame(frame, [this] { return read_while_writing(); })) {
            note_sent(frame.size(), question);
            break;
        }
        // A stop came while the frame waited for room: after it the whole
        // screen is painted again.
        handle_requests();
    }
    if (line_is_slow_ && !frame_.empty()) {
        const Clock::time_point now = Clock::now();
        line_free_at_ = std::max(line_free_at_, now) +
                        time_to_send<Clock>(static_cast<std::int64_t>(frame_.size()), line_bytes_per_second_);
    }
}

std::string& TerminalConsole::render_frame() {
    frame_.clear();
    renderer_.render(model_, frame_);
    return frame_;
}

void TerminalConsole::leave_cursor_where_the_model_has_it() {
    owner_.leave_cursor_at(std::min(model_.cursor_row(), renderer_.visible_rows()),
                           std::min(model_.cursor_column(), renderer_.visible_columns()));
}

void TerminalConsole::quit() {
    leave_cursor_where_the_model_has_it();
    owner_.quit(render_frame());
}

}  // namespace tarvosian
