// Measures the program and prints one table: bytes sent to the terminal per
// key, system calls per key, keystroke-to-frame latency against the pty's own
// echo, throughput with keys from a file, start-to-exit against /bin/true, and
// micro-benchmarks of the per-key path. Run through scripts/bench.sh.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "console/number_text.hpp"
#include "console/vt/renderer.hpp"
#include "dice/roll_evaluator.hpp"
#include "screens/main_screen.hpp"
#include "tests/support/expected_screen.hpp"
#include "tests/support/keys.hpp"
#include "tests/support/pty_session.hpp"
#include "tests/support/recording_console.hpp"

namespace {

using namespace tarvosian;
using namespace std::chrono_literals;
using test_support::PtySession;
using test_support::VirtualTerminal;
using Clock = std::chrono::steady_clock;

// One line of the printed table. Results are turned into text before they get here, so main can
// size the columns from string lengths alone.
struct Row {
    std::string measure;
    std::string result;
    std::string target;
    std::string verdict;  // "met", "missed", or "" where there is no target
};
// Filled by report, system_calls and Collector, and printed by main in the order the rows were
// added. Everything must be in it before main works out the column widths.
std::vector<Row> table;

// The precision is passed at run time through "%.*f": fixed(2.25, 2) gives "2.25" and fixed(3, 0)
// gives "3". Text beyond 63 characters would be cut.
std::string fixed(double value, int decimals = 1) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// An empty target leaves the verdict empty whatever `met` says, so callers without a target simply
// pass true.
void report(const std::string& measure, double value, const std::string& unit, int decimals, const std::string& target,
            bool met) {
    table.push_back({measure, fixed(value, decimals) + " " + unit, target,
                     target.empty() ? ""
                     : met          ? "met"
                                    : "missed"});
}

// ---- keys -------------------------------------------------------------------

enum class KeyClass { Roll, Modifier, Ignored, Quit };

// `bytes` and `decoded` are kept apart because one key may send several bytes: the "\x1b[A" entry
// types three but adds a single '\0' to the history that the expected screen is worked out from.
struct Key {
    std::string bytes;  // what the keyboard sends
    char decoded;       // what the program reads
    KeyClass kind;
};

// The seed is fixed and the standard defines the output of mt19937, so each run types the same
// keys and byte counts can be compared between builds. Plain % is used because the standard's
// distributions may give different picks in different libraries.
std::vector<Key> mixed_keys() {
    const std::vector<Key> rolls = {{"e", 'e', KeyClass::Roll}, {"1", '1', KeyClass::Roll}, {",", ',', KeyClass::Roll},
                                    {"r", 'r', KeyClass::Roll}, {"8", '8', KeyClass::Roll}, {"A", 'A', KeyClass::Roll},
                                    {"m", 'm', KeyClass::Roll}, {"I", 'I', KeyClass::Roll}};
    const std::vector<Key> modifiers = {{"+", '+', KeyClass::Modifier}, {"-", '-', KeyClass::Modifier}};
    const std::vector<Key> ignored = {{"?", '?', KeyClass::Ignored},
                                      {"9", '9', KeyClass::Ignored},
                                      {"\x1b[A", '\0', KeyClass::Ignored},
                                      {"\x03", '\x03', KeyClass::Ignored},
                                      {" ", ' ', KeyClass::Ignored}};
    std::mt19937 random(1985);
    std::vector<Key> keys;
    for (int i = 0; i < 199; ++i) {
        // 0 and 1 choose a roll, 2 a modifier and 3 an ignored key: about half, a quarter and a
        // quarter of the 199 keys.
        const unsigned pick = random() % 4;
        const auto& pool = pick < 2 ? rolls : pick == 2 ? modifiers : ignored;
        keys.push_back(pool[random() % pool.size()]);
    }
    // Quit has to come last: bytes_for waits for the program to exit on it, so no key could
    // follow.
    keys.push_back({"/", '/', KeyClass::Quit});
    return keys;
}

// `keys` is the whole history since the program started, not just the last key, because the
// expected screen is computed from scratch each time.
bool shows(PtySession& session, const std::string& keys) {
    return session.wait_for_screen(test_support::screen_after(keys), 5000ms);
}

// Types one key after the previous frame has arrived; returns the bytes its
// frame took.
std::size_t bytes_for(PtySession& session, const Key& key, std::string& typed) {
    // The session's output only grows, so the difference in its size before and after the key is
    // what the key cost.
    const std::size_t before = session.output().size();
    session.type(key.bytes);
    typed += key.decoded;
    // An ignored key changes nothing that could be waited for. A fixed 20 ms is read instead, and
    // whatever arrives in that time is charged to the key.
    if (key.kind == KeyClass::Ignored) {
        session.read_for(20ms);
    } else if (key.kind == KeyClass::Quit) {
        // Waiting for the exit lets everything sent while closing count towards the quit key.
        session.wait_exit();
    } else {
        // A mismatch only warns on stderr. The byte count is still returned and the run goes on
        // with the next key.
        if (!shows(session, typed)) std::fprintf(stderr, "screen mismatch after %zu keys\n", typed.size());
        // The screen can already be right while the last bytes of the frame are under way. Without
        // this extra read they would be charged to the next key.
        session.read_for(1ms);
    }
    return session.output().size() - before;
}

void frame_bytes() {
    // The terminal answers, as the terminals the program runs on do: each
    // frame but the last carries its question.
    PtySession session(TARVOSIAN_BINARY);
    session.answer_questions();
    shows(session, "");
    // Catches bytes that trail behind the first screen, so that they count in `first` and not in
    // the first key.
    session.read_for(5ms);
    const double first = static_cast<double>(session.output().size());
    // The three arrays are indexed by KeyClass in its declared order: Roll 0, Modifier 1, Ignored
    // 2, Quit 3. A new class needs a fifth slot in each.
    double sums[4] = {};
    int counts[4] = {};
    std::size_t most[4] = {};
    double before_quit = 0;
    std::string typed;
    for (const Key& key : mixed_keys()) {
        const std::size_t bytes = bytes_for(session, key, typed);
        const auto k = static_cast<int>(key.kind);
        if (key.kind != KeyClass::Quit) before_quit += static_cast<double>(bytes);
        sums[k] += static_cast<double>(bytes);
        ++counts[k];
        most[k] = std::max(most[k], bytes);
    }
    // Each class asked for must have occurred at least once, since a count of 0 would make the
    // mean 0.0 / 0, which is not a number.
    auto mean = [&](KeyClass kind) { return sums[static_cast<int>(kind)] / counts[static_cast<int>(kind)]; };
    auto most_of = [&](KeyClass kind) { return most[static_cast<int>(kind)]; };
    // Each text with a change goes whole, for a screen reader: a roll sends
    // its result line, a modifier key the modifier line.
    report("bytes: first frame", first, "B", 0, "<= 1500", first <= 1500);
    report("bytes: mixed run, the 199 keys before quit", before_quit, "B", 0, "<= 5000", before_quit <= 5000);
    // The run holds one quit key, so its mean is simply its byte count.
    report("bytes: mixed run with the closing screen", before_quit + mean(KeyClass::Quit), "B", 0, "", true);
    report("bytes: roll key (mean of " + std::to_string(counts[0]) + ")", mean(KeyClass::Roll), "B", 1, "", true);
    report("bytes: roll key (most)", static_cast<double>(most_of(KeyClass::Roll)), "B", 0, "<= 36",
           most_of(KeyClass::Roll) <= 36);
    report("bytes: modifier key (mean of " + std::to_string(counts[1]) + ")", mean(KeyClass::Modifier), "B", 1, "",
           true);
    report("bytes: modifier key (most)", static_cast<double>(most_of(KeyClass::Modifier)), "B", 0, "<= 40",
           most_of(KeyClass::Modifier) <= 40);
    // The largest count is judged, not the mean, so a single byte sent for a single ignored key
    // already misses the target.
    report("bytes: ignored key (most of " + std::to_string(counts[2]) + ")",
           static_cast<double>(most_of(KeyClass::Ignored)), "B", 0, "0", most_of(KeyClass::Ignored) == 0);
    report("bytes: quit", mean(KeyClass::Quit), "B", 0, "", true);

    // A fresh program starts again at modifier 0, and `raised` starts empty to match. The 100 keys
    // then take it from 1 to 100, through values of one, two and three digits.
    PtySession raising(TARVOSIAN_BINARY);
    raising.answer_questions();
    shows(raising, "");
    raising.read_for(5ms);
    std::string raised;
    double total = 0;
    for (int i = 0; i < 100; ++i)
        total += static_cast<double>(bytes_for(raising, {"+", '+', KeyClass::Modifier}, raised));
    report("bytes: each of 100 x \"+\"", total / 100, "B", 1, "<= 24", total / 100 <= 24);
}

// ---- system calls -------------------------------------------------------------

long strace_calls(const std::string& summary, const std::string& name) {
    // Looks at each place where `name` occurs and accepts it only when it ends its line after a
    // blank. Searching for "read" thus passes over a "pread64" line. With no matching line the
    // count is 0.
    std::size_t at = 0;
    while ((at = summary.find(name, at)) != std::string::npos) {
        // On the first line rfind finds no newline and gives npos; adding 1 wraps that to 0, the
        // start of the text.
        const std::size_t line_start = summary.rfind('\n', at) + 1;
        const std::size_t line_end = summary.find('\n', at);
        const std::string line = summary.substr(line_start, line_end - line_start);
        // "% time  seconds  usecs/call  calls  [errors]  syscall"
        if (line.size() > name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0 &&
            line[line.size() - name.size() - 1] == ' ') {
            // The call count is the fourth column, before the optional errors column, so four
            // conversions are enough whether or not errors are listed. Header lines fail to
            // convert and are passed over.
            double percent, seconds;
            long per_call, calls;
            if (std::sscanf(line.c_str(), "%lf %lf %ld %ld", &percent, &seconds, &per_call, &calls) == 4) return calls;
        }
        // Steps past this match; without it find would return the same place for ever.
        at += name.size();
    }
    return 0;
}

void system_calls() {
    // Without strace the table gets a row with no verdict and the other measurements still run.
    if (::access("/usr/bin/strace", X_OK) != 0) {
        table.push_back({"system calls", "strace missing", "", ""});
        return;
    }
    const std::string summary_path = "/tmp/tarvosian-bench-strace.txt";
    std::vector<Key> keys;
    // These keys should cost reads but no writes, which is why the write target below counts only
    // frames.
    for (int i = 0; i < 50; ++i) keys.push_back({"?", '?', KeyClass::Ignored});
    // Rolls of two kinds in turn, so that every one changes the screen.
    for (int i = 0; i < 25; ++i)
        keys.push_back(i % 2 == 0 ? Key{"e", 'e', KeyClass::Roll} : Key{"r", 'r', KeyClass::Roll});
    for (int i = 0; i < 25; ++i) keys.push_back({"+", '+', KeyClass::Modifier});
    keys.push_back({"/", '/', KeyClass::Quit});
    {
        // strace's -o sends the summary to a file, so it does not mix with the screen on the pty,
        // and the filter keeps other system calls out of it. strace writes the summary when the
        // traced program ends; the last key is quit and bytes_for waits for the exit, so the file
        // is ready once this block is left.
        PtySession session(
            {"/usr/bin/strace", "-qq", "-c", "-o", summary_path, "-e", "trace=read,write", TARVOSIAN_BINARY}, 25, 80,
            test_support::JobControl::None);
        shows(session, "");
        session.read_for(20ms);
        std::string typed;
        for (const Key& key : keys) bytes_for(session, key, typed);
    }
    std::string summary;
    if (FILE* file = std::fopen(summary_path.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) summary.append(buffer, n);
        (void)std::fclose(file);
    }
    const long writes = strace_calls(summary, "write");
    const long reads = strace_calls(summary, "read");
    const double frames = 1 + 25 + 25 + 1;  // the first, each accepted key, the closing screen
    // 50 ignored, 25 rolls, 25 modifiers and the quit make 101.
    const double key_count = static_cast<double>(keys.size());
    // The loader's and the runtime's own reads at start are not keys.
    report("writes per frame (" + std::to_string(writes) + " for 52 frames, 50 ignored keys)",
           static_cast<double>(writes) / frames, "", 2, "1.00, none for ignored", writes == 52);
    // Up to two reads beyond the keys are accepted, so 103 still meets the target and 104 misses
    // it.
    report("reads per key typed (" + std::to_string(reads) + " for 101 keys)", static_cast<double>(reads) / key_count,
           "", 2, "1.00", reads <= static_cast<long>(key_count) + 2);
}

// ---- latency ---------------------------------------------------------------------

struct Spread {
    double median;
    double p99;
};

// Takes its own copy to sort, so the caller's samples keep their order. With 300 samples the
// median is element 150 and the 99th percentile element 297. The vector must not be empty.
Spread spread(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

// `answers`: the terminal answers the program's questions, so that each
// frame waits until the one before has been answered.
void latency(bool answers) {
    constexpr int Keys = 300;
    // The program and the echo take turns key by key, so that a load that
    // comes and goes on the machine weighs on both alike.
    std::vector<double> frame_us;
    // Times of a bare pty round trip through cat, the yardstick for the frame times.
    std::vector<double> echo_us;
    PtySession session(TARVOSIAN_BINARY);
    if (answers) session.answer_questions();
    shows(session, "");
    session.read_for(20ms);
    // Raw mode hands cat each byte without waiting for a newline, and -echo stops the pty from
    // echoing by itself, so the byte comes back only through cat. "ready" is printed after stty
    // has run, so seeing it means the mode is set.
    PtySession echoing({"/bin/sh", "-c", "stty raw -echo; echo ready; exec cat"}, 25, 80,
                       test_support::JobControl::None);
    echoing.wait_until([](const VirtualTerminal& t) { return t.row_text(1) == "ready"; });
    echoing.read_for(20ms);
    for (int i = 0; i < Keys; ++i) {
        // Going up and down in turn keeps the modifier at 1 or 0, so every key changes the screen
        // and the awaited text always differs from the one before.
        const bool up = i % 2 == 0;
        auto start = Clock::now();
        session.type(up ? "+" : "-");
        // Three blanks, "Modifier:", two blanks and the digit are 15 characters, the length
        // compared below; the rest of the row is not looked at.
        const std::string want = up ? "   Modifier:  1" : "   Modifier:  0";
        session.wait_until([&](const VirtualTerminal& t) { return t.row_text(4).compare(0, 15, want) == 0; });
        frame_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());

        // Taken before the key is sent. Only one byte is in flight at a time, so any growth of the
        // output is its echo.
        const std::size_t before = echoing.output().size();
        start = Clock::now();
        echoing.type("+");
        echoing.wait_until([&](const VirtualTerminal&) { return echoing.output().size() > before; });
        echo_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    session.type("/");
    session.wait_exit();
    const Spread frame = spread(frame_us);
    const Spread echo = spread(echo_us);
    const std::string terminal = answers ? "a terminal that answers" : "one that never answers";
    // The target depends on the machine and is worked out from this run's echo: a median of 20 us
    // gives "<= 1.1 x echo (22 us)". The verdict uses the unrounded figures.
    report("latency: key to frame, " + terminal + ", median", frame.median, "us", 0,
           "<= 1.1 x echo (" + fixed(1.1 * echo.median, 0) + " us)", frame.median <= 1.1 * echo.median);
    report("latency: key to frame, " + terminal + ", 99th percentile", frame.p99, "us", 0, "", true);
    report("latency: pty echo (stty raw; cat), median", echo.median, "us", 0, "", true);
    report("latency: pty echo, 99th percentile", echo.p99, "us", 0, "", true);
}

// ---- whole runs ------------------------------------------------------------------

struct RunResult {
    // Wall-clock time from just before the fork until the child has been waited for, so process
    // creation and exec are included.
    double seconds;
    // From ru_maxrss, which Linux gives in kilobytes.
    long peak_kilobytes;
};

// Runs `program` without arguments and with its output thrown away. No terminal or pty is
// attached, so this measures the program's file input path.
RunResult run_with_input(const char* program, const char* input_path) {
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // From here to _exit only the child runs. If exec fails it must leave through _exit, not
        // return: it would otherwise carry on as a second copy of the benchmark and flush the
        // parent's buffered output again.
        const int input = ::open(input_path, O_RDONLY);
        const int output = ::open("/dev/null", O_WRONLY);
        ::dup2(input, STDIN_FILENO);
        ::dup2(output, STDOUT_FILENO);
        ::execl(program, program, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // wait4 gives the resource use of this one child. getrusage for all children would give the
    // largest peak of any child so far, mixing the programs compared in start_to_exit.
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    return {std::chrono::duration<double>(Clock::now() - start).count(), usage.ru_maxrss};
}

void throughput() {
    constexpr long Keys = 3'000'000;
    // The pattern is what write_key_file builds each key file from. None holds "/", the quit key,
    // which would end a run early.
    const std::pair<const char*, const char*> streams[] = {
        {"roll", "e1,r8Aqz"}, {"modifier", "+-"}, {"ignored", "?9. "}};
    for (const auto& [name, pattern] : streams) {
        const std::string path = test_support::write_key_file(pattern, Keys);
        const double seconds = run_with_input(TARVOSIAN_BINARY, path.c_str()).seconds;
        // In millions per second: 3,000,000 keys in 1.5 s give 2.00. Start and exit of the process
        // are part of the time.
        const double rate = static_cast<double>(Keys) / seconds / 1e6;
        report(std::string("throughput: ") + name + " keys from a file", rate, "M keys/s", 2, ">= 2", rate >= 2);
        (void)std::remove(path.c_str());
    }
    const std::string path = test_support::write_key_file("+", 16'777'217);
    const double seconds = run_with_input(TARVOSIAN_BINARY, path.c_str()).seconds;
    report("16,777,217 x \"+\" from a file", seconds, "s", 2, "< 10", seconds < 10);
    (void)std::remove(path.c_str());
}

// An empty input makes the program start, meet the end of its input and leave. /bin/true goes
// through the same fork, redirection and exec, so the ratio shows what the program adds.
void start_to_exit() {
    constexpr int Runs = 300;
    double program_seconds = 0, true_seconds = 0;
    long program_peak = 0, true_peak = 0;
    for (int i = 0; i < Runs; ++i) {  // taken in turns, so both see the same machine
        const RunResult program = run_with_input(TARVOSIAN_BINARY, "/dev/null");
        const RunResult truth = run_with_input("/bin/true", "/dev/null");
        program_seconds += program.seconds;
        true_seconds += truth.seconds;
        program_peak = std::max(program_peak, program.peak_kilobytes);
        true_peak = std::max(true_peak, truth.peak_kilobytes);
    }
    // Both ran equally often, so the ratio of the sums is the ratio of the means: 0.55 ms against
    // 0.50 ms gives 1.10.
    const double ratio = program_seconds / true_seconds;
    report("start to exit < /dev/null (" + fixed(program_seconds / Runs * 1e3, 2) + " ms, /bin/true " +
               fixed(true_seconds / Runs * 1e3, 2) + " ms)",
           ratio, "x /bin/true", 2, "<= 1.2", ratio <= 1.2);
    // Compares the largest peak of each over all runs, not a mean, so one run with high memory use
    // decides the figure.
    const double memory = static_cast<double>(program_peak) / static_cast<double>(true_peak);
    report("peak memory (" + std::to_string(program_peak) + " KB, /bin/true " + std::to_string(true_peak) + " KB)",
           memory, "x /bin/true", 2, "<= 1.5", memory <= 1.5);
}

// ---- micro-benchmarks ------------------------------------------------------------------

using test_support::ModelConsole;

// The value moves on each time so that different lengths and signs are formatted. From -16777216
// in steps of 4099 it takes 8187 different values, then starts over; all are whole numbers that a
// float holds exactly.
void BM_format_number(benchmark::State& state) {
    float value = -16777216.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(format_number(value));
        value += 4099.0f;
        if (value > 16777216.0f) value = -16777216.0f;
    }
}
BENCHMARK(BM_format_number);

void BM_roll_total_4d100(benchmark::State& state) {
    RollEvaluator evaluator;
    // roll_choice is called inside the loop, so its cost is part of the time, while the evaluator
    // is built once and not timed.
    for (auto _ : state) benchmark::DoNotOptimize(evaluator.roll_total(roll_choice(32), 3.0f));
}
BENCHMARK(BM_roll_total_4d100);

void BM_paint_main_screen(benchmark::State& state) {
    ModelConsole console;
    console.clear_screen();
    for (auto _ : state) {
        paint_main_screen(console, -7.0f);
        // Handing one painted cell to DoNotOptimize keeps the painting from being removed as
        // unused work.
        benchmark::DoNotOptimize(console.model().cell(4, 4));
    }
}
BENCHMARK(BM_paint_main_screen);

// Both screens are painted before the loop, so the time covers the renderer alone and not the
// painters.
void BM_frame_after_a_modifier_key(benchmark::State& state) {
    ModelConsole raised, lowered;
    raised.clear_screen();
    paint_main_screen(raised, 1.0f);
    lowered.clear_screen();
    paint_main_screen(lowered, 0.0f);
    Renderer renderer;
    std::string frame;
    // Gives the renderer the lowered screen to start from, so that the first timed frame, the
    // raised one, is already a change of modifier.
    renderer.render(lowered.model(), frame);
    bool up = true;
    for (auto _ : state) {
        // clear() leaves the string's buffer in place, so later frames can reuse it and the loop
        // does not time an allocation per frame.
        frame.clear();
        renderer.render(up ? raised.model() : lowered.model(), frame);
        benchmark::DoNotOptimize(frame.data());
        up = !up;
    }
}
BENCHMARK(BM_frame_after_a_modifier_key);

void BM_frame_after_a_roll_key(benchmark::State& state) {
    // The histories "e" and "er" differ by one roll key. Showing them in turn makes every timed
    // frame a change.
    const ScreenModel screens[2] = {test_support::screen_after("e"), test_support::screen_after("er")};
    Renderer renderer;
    std::string frame;
    renderer.render(test_support::screen_after(""), frame);
    int next = 0;
    for (auto _ : state) {
        frame.clear();
        renderer.render(screens[next], frame);
        benchmark::DoNotOptimize(frame.data());
        // Flips between 0 and 1, the two valid indexes of `screens`.
        next ^= 1;
    }
}
BENCHMARK(BM_frame_after_a_roll_key);

void BM_first_frame(benchmark::State& state) {
    const ScreenModel screen = test_support::screen_after("");
    Renderer renderer;
    std::string frame;
    for (auto _ : state) {
        frame.clear();
        // The screen is the same on every pass, so the renderer has to be made to forget it before
        // each render; otherwise the loop would time frames without a change.
        renderer.invalidate();
        renderer.render(screen, frame);
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_first_frame);

// Puts the micro-benchmark results into the shared table in place of the library's own console
// report.
class Collector : public benchmark::BenchmarkReporter {
public:
    // Returning false would make the library skip the benchmarks.
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Shows the time per iteration in the unit the run was registered with. Target and
            // verdict stay empty, so these rows never count as missed.
            table.push_back({"micro: " + run.benchmark_name(),
                             fixed(run.GetAdjustedRealTime(), 1) + " " + benchmark::GetTimeUnitString(run.time_unit),
                             "", ""});
        }
    }
};

}  // namespace

// Progress goes to stderr, so stdout carries the table alone and can be redirected. The
// measurements run one after another, so that none loads the machine during another.
int main(int argc, char** argv) {
    std::fprintf(stderr, "measuring: frames on a pty...\n");
    frame_bytes();
    std::fprintf(stderr, "measuring: system calls...\n");
    system_calls();
    std::fprintf(stderr, "measuring: latency...\n");
    latency(true);
    latency(false);
    std::fprintf(stderr, "measuring: throughput...\n");
    throughput();
    std::fprintf(stderr, "measuring: start to exit...\n");
    start_to_exit();
    std::fprintf(stderr, "measuring: micro-benchmarks...\n");
    // Takes the library's own flags, such as a filter, from the command line. They affect only the
    // micro-benchmarks; the measurements above have already run.
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    // Start at the lengths of the headings "measure", "result" and "target", so that a column is
    // never narrower than its title.
    std::size_t widths[3] = {7, 6, 6};
    for (const Row& row : table) {
        widths[0] = std::max(widths[0], row.measure.size());
        widths[1] = std::max(widths[1], row.result.size());
        widths[2] = std::max(widths[2], row.target.size());
    }
    // The `*` widths are taken from int arguments, hence the casts. Results are aligned right and
    // the other columns left; the verdict needs six places for "missed".
    auto line = [&](const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
        std::printf("| %-*s | %*s | %-*s | %-6s |\n", static_cast<int>(widths[0]), a.c_str(),
                    static_cast<int>(widths[1]), b.c_str(), static_cast<int>(widths[2]), c.c_str(), d.c_str());
    };
    line("measure", "result", "target", "");
    // Each rule is two dashes wider than its column, for the blank on either side; the last has 6
    // + 2 = 8. The output is a Markdown table.
    std::printf("|%s|%s|%s|--------|\n", std::string(widths[0] + 2, '-').c_str(),
                std::string(widths[1] + 2, '-').c_str(), std::string(widths[2] + 2, '-').c_str());
    for (const Row& row : table) line(row.measure, row.result, row.target, row.verdict);
    // The status is 0 even when targets are missed; a caller has to look at the verdict column.
    return 0;
}
