#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/vt/key_decoder.hpp"
#include "tests/support/keys.hpp"

namespace tarvosian {
namespace {

using namespace std::string_literals;

using test_support::decode;

struct DecodeCase {
    std::string bytes;
    std::string keys;
    const char* what;
};

// Which key event each byte or sequence is, seen through the codes the
// events give; the rule of what an event gives is key_event_test.cpp's.
TEST(KeyDecoder, CharactersAndSequences) {
    const std::string zero(1, '\0');
    // Built before the table: GCC 14 takes the copy of a string made inside it
    // for a write past the table's end (a false -Wstringop-overflow).
    const std::string overlong = "\x1b[" + std::string(1000, '1') + "~";
    const DecodeCase cases[] = {
        {"e", "e", "a letter keeps its case"},
        {"E/-+", "E/-+", "several keys in one read"},
        {"\r", "\r", "Enter"},
        {"\t", "\t", "Tab"},
        {"\x7f", "\b", "Backspace sends DEL"},
        {"\b", "\b", "Ctrl+H"},
        {"\x03\x1a\x1c\x13\x11\x16\x04", "\x03\x1a\x1c\x13\x11\x16\x04", "control keys are plain characters"},
        {zero, zero, "Ctrl+Space, or a break"},
        {"\x1b[A", zero, "Up"},
        {"\x1b[B\x1b[C\x1b[D", zero + zero + zero, "Down, Right, Left"},
        {"\x1bOA\x1bOD", zero + zero, "cursor keys in application mode"},
        {"\x1b[H\x1b[F\x1bOH\x1bOF", zero + zero + zero + zero, "Home and End"},
        {"\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[7~\x1b[8~", std::string(8, '\0'),
         "Home, Insert, Delete, End, Page Up, Page Down"},
        {"\x1bOP\x1bOQ\x1bOR\x1bOS", std::string(4, '\0'), "F1 to F4"},
        {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~", std::string(8, '\0'), "F5 to F12"},
        {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", std::string(5, '\0'), "the Linux console's F1 to F5"},
        {"\x1b[23~\x1b[28~\x1b[34~", std::string(3, '\0'), "the Linux console's Shift+F1, Shift+F5, Shift+F10"},
        {"\x1b[P", zero, "the Linux console's Pause"},
        {"\x1b[[Ae", zero + "e", "a key right after the Linux console's F1"},
        {"\x1b[G", "", "the Linux console's keypad 5 gives nothing"},
        {"\x1b[1;2P\x1b[15;5~\x1b[24;3~\x1b[1;7S", std::string(4, '\0'), "F keys with Shift, Ctrl, Alt"},
        {"\x1bO2P", zero, "Shift+F1 of older xterms"},
        {"\x1b[11^\x1b[23@", zero + zero, "rxvt's Ctrl and Ctrl+Shift F keys"},
        {"\x1b[1;5C\x1b[1;5D\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~", std::string(6, '\0'),
         "Ctrl with Right, Left, Home, End, Page Up, Page Down"},
        {"\x1bOc\x1bOd", zero + zero, "rxvt's Ctrl+Right and Ctrl+Left"},
        {"\x1b[1;2A\x1b[1;3B", zero + zero, "Shift+Up, Alt+Down"},
        {"\x1b[Z", zero, "Shift+Tab"},
        {"\x1b"
         "e\x1b"
         "E\x1b"
         "1\x1b"
         "z",
         std::string(4, '\0'), "Alt with a letter or digit"},
        {"\x1b\xc3\xa9", zero, "Alt with a non-ASCII letter"},
        {"\x1b[1;5A\x1b[1;5B\x1bOa\x1bOb", "", "Ctrl+Up and Ctrl+Down give nothing"},
        {"\x1b.\x1b,\x1b-\x1b+\x1b/", "", "Alt with punctuation gives nothing"},
        {"\x1b\r\x1b\x7f\x1b\b\x1b ", "", "Alt with Enter, Backspace, the blank"},
        {"\x1b[200~\x1b[201~\x1b[I\x1b[O", "", "paste marks and focus reports"},
        {"\x1b[?1;2c\x1b[<0;10;5M\x1b[E\x1b[99~\x1b[1 q", "", "reports and unknown sequences"},
        {"\x1bOj\x1bOM", "", "the application keypad"},
        {"\x1b[A"
         "e"
         "\x1b[3~"
         "/",
         zero + "e" + zero + "/", "keys between sequences"},
        {overlong, "", "an overlong parameter"},
        {"\x1b[1\x03", "\x03", "a control byte breaks a sequence off and counts itself"},
        {"\x1b[1\x1b[B", zero, "a new Escape starts a new sequence"},
        {"\xc3\xa9", "\xe9", "a Latin-1 letter in UTF-8"},
        {"\xe2\x82\xac\xf0\x9f\x98\x80", "\xff\xff", "characters beyond Latin-1"},
        {"\xe0\x81\x81", "\xff", "an overlong form of 'A' is not 'A'"},
        {"\x80\xbf\xc0\xff", "\x80\xbf\xc0\xff", "stray bytes of broken UTF-8"},
        {"\xc3"
         "e",
         "e", "a broken-off character is dropped"},
    };
    for (const DecodeCase& c : cases) {
        EXPECT_EQ(decode(c.bytes, false), c.keys) << c.what;
        EXPECT_EQ(decode(c.bytes, true), c.keys) << c.what << ", then the wait";
    }
}

// What the Linux console sends with its default keymap. Several keys send the
// bytes of another and so act as that key: Ctrl+F1 as F1, Shift+F1 and
// Shift+F2 as F11 and F12, Ctrl+Left and Ctrl+Home as Left and Home, Ctrl+Up
// as Up (a code 0, where terminals that tell them apart give nothing), and
// Shift+Tab as Tab.
TEST(KeyDecoder, TheLinuxConsolesKeys) {
    const std::string zero(1, '\0');
    const DecodeCase cases[] = {
        {"\x1b[[A", zero, "Ctrl+F1 sends F1's bytes"},
        {"\x1b[D", zero, "Ctrl+Left sends Left's bytes"},
        {"\x1b[A", zero, "Ctrl+Up sends Up's bytes"},
        {"\x1b[1~", zero, "Ctrl+Home sends Home's bytes"},
        {"\t", "\t", "Shift+Tab sends Tab"},
        {"\x1b"
         "e\x1b"
         "K",
         zero + zero, "Alt with a letter sends Escape and the letter"},
        {"\x7f", "\b", "Backspace sends DEL"},
        {"\x1b[[A"
         "e\x1b[G"
         "e\x1b[P"
         "/",
         zero + "e" + "e" + zero + "/", "keys between the console's sequences"},
    };
    for (const DecodeCase& c : cases) {
        EXPECT_EQ(decode(c.bytes, false), c.keys) << c.what;
        EXPECT_EQ(decode(c.bytes, true), c.keys) << c.what << ", then the wait";
    }
}

TEST(KeyDecoder, TheEscapeWait) {
    const DecodeCase cases[] = {
        {"\x1b", "\x1b", "a lone Escape once the wait has run out"}, {"\x1b\x1b", "\x1b\x1b", "Escape twice"},
        {"e\x1b", "e\x1b", "Escape at the end of a read"},           {"\x1b[", "", "an unfinished sequence is dropped"},
        {"\x1b[1;", "", "an unfinished sequence with parameters"},   {"\x1bO", "", "an unfinished SS3 sequence"},
        {"\x1b[[", "", "an unfinished Linux console key"},           {"\xe2\x82", "", "an unfinished UTF-8 character"},
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(decode(c.bytes, true), c.keys) << c.what;

    test_support::TimedDecoder decoder;
    decoder.read("\x1b");
    EXPECT_TRUE(decoder.decoder().pending());
    EXPECT_EQ(decoder.keys(), "");  // nothing until the wait is over or the sequence is whole
    decoder.read("[A");
    EXPECT_FALSE(decoder.decoder().pending());
    EXPECT_EQ(decoder.keys(), std::string(1, '\0'));
    // After a dropped sequence, the next byte is a key of its own again.
    decoder.read("\x1b[");
    decoder.wait_out();
    decoder.read("e");
    EXPECT_EQ(decoder.keys(), std::string(1, '\0') + "e");
}

// The wait runs from the last byte that came, on the decoder's own clock:
// asking for the deadline again, as a terminal does after each signal, never
// moves it.
TEST(KeyDecoder, TheDeadlineRunsFromTheLastByte) {
    using namespace std::chrono_literals;
    const KeyDecoder::Clock::time_point start{1h};
    KeyDecoder decoder;
    std::string keys;
    EXPECT_FALSE(decoder.deadline().has_value()) << "nothing pending: wait for the next byte";
    decoder.advance_to(start, keys);
    decoder.feed(0x1b, keys);
    ASSERT_TRUE(decoder.deadline().has_value());
    EXPECT_EQ(*decoder.deadline(), start + EscapeWait);
    decoder.advance_to(start + 40ms, keys);
    EXPECT_EQ(*decoder.deadline(), start + EscapeWait) << "time passing with no byte";
    decoder.advance_to(start + 99ms, keys);
    EXPECT_EQ(keys, "");
    decoder.advance_to(start + 100ms, keys);
    EXPECT_EQ(keys, "\x1b");
    EXPECT_FALSE(decoder.deadline().has_value());
    // A sequence split across reads: each of its bytes gives the wait anew.
    keys.clear();
    decoder.feed(0x1b, keys);
    decoder.advance_to(start + 160ms, keys);
    decoder.feed('[', keys);
    EXPECT_EQ(*decoder.deadline(), start + 260ms);
    decoder.advance_to(start + 250ms, keys);
    decoder.feed('A', keys);
    EXPECT_EQ(keys, std::string(1, '\0'));
}

// Reads as the terminal back end gets them: between two reads the burst window
// passes with nothing; `then_wait` lets the whole Escape wait run out at the end.
std::string decode_reads(const std::vector<std::string>& reads, bool then_wait = false) {
    test_support::TimedDecoder decoder;
    bool first = true;
    for (const std::string& read : reads) {
        if (!first) decoder.pause(EscapeBurst);
        first = false;
        decoder.read(read);
    }
    if (then_wait) decoder.wait_out();
    return decoder.keys();
}

struct ReadsCase {
    std::vector<std::string> reads;
    std::string keys;
    const char* what;
};

TEST(KeyDecoder, AnEscapeThatEndsWhatTheTerminalSent) {
    const std::string zero(1, '\0');
    const std::string escape = "\x1b";
    const ReadsCase cases[] = {
        {{"\x1b", "e"}, escape + "e", "Escape, then a key of its own"},
        {{"\x1b"
          "e"},
         zero,
         "Alt+e comes in one read"},
        {{"\x1b\x1b", "e"}, escape + escape + "e", "Escape twice, then a key"},
        {{"\x1b", "\x1b", "e"}, escape + escape + "e", "Escape twice in two reads, then a key"},
        {{"e\x1b", "1"}, "e" + escape + "1", "keys before the Escape"},
        {{"\x1b", "."}, escape + ".", "punctuation after Escape is a key too"},
        {{"\x1b", "\r"}, escape + "\r", "Enter after Escape"},
        {{"\x1b", "\xc3\xa9"}, escape + "\xe9", "a Latin-1 letter after Escape"},
        {{"\x1b", "\x1b[A"}, escape + zero, "Escape, then an arrow"},
        {{"\x1b", "[A"}, zero, "an arrow split after its Escape"},
        {{"\x1b", "[", "1;5", "C"}, zero, "Ctrl+Right split into four reads"},
        {{"\x1b", "O", "P"}, zero, "F1 split after each byte"},
        {{"\x1b[", "A"}, zero, "an arrow split after its introducer"},
        {{"\x1b", "[1;5", "A"}, "", "a split Ctrl+Up still gives nothing"},
    };
    for (const ReadsCase& c : cases) {
        EXPECT_EQ(decode_reads(c.reads), c.keys) << c.what;
        EXPECT_EQ(decode_reads(c.reads, true), c.keys) << c.what << ", then the wait";
    }
    EXPECT_EQ(decode_reads({"\x1b"}, true), escape) << "a lone Escape after the whole wait";
    EXPECT_EQ(decode_reads({"\x1b", "["}, true), "") << "an unfinished sequence after the whole wait";

    // The window passing twice, or with no Escape pending, changes nothing.
    test_support::TimedDecoder decoder;
    decoder.pause(EscapeBurst);
    decoder.read("\x1b");
    decoder.pause(EscapeBurst);
    decoder.pause(EscapeBurst);
    EXPECT_TRUE(decoder.decoder().pending());
    EXPECT_EQ(decoder.keys(), "");  // the Escape waits for the next byte or the end of the wait
    decoder.read("[");
    decoder.pause(EscapeBurst);
    decoder.read("B");
    EXPECT_EQ(decoder.keys(), zero);
    EXPECT_FALSE(decoder.decoder().pending());
}

// The terminal's answer to "where is the cursor" is a report of its own,
// never a key, also when a slow link splits it; F3 with a modifier has the
// same shape with row 1 and stays a key (code 0), never a report.
TEST(KeyDecoder, CursorReportsAreNoKeys) {
    const std::string zero(1, '\0');
    struct ReportCase {
        std::vector<std::string> reads;
        std::string keys;
        std::vector<CursorReport> reports;
        const char* what;
    };
    const ReportCase cases[] = {
        {{"\x1b[5;1R"}, "", {{5, 1}}, "an answer"},
        {{"\x1b[24;80R"}, "", {{24, 80}}, "an answer at the bottom right"},
        {{"e\x1b[18;1R/"}, "e/", {{18, 1}}, "keys around an answer"},
        {{"\x1b[5;1R\x1b[18;1R"}, "", {{5, 1}, {18, 1}}, "two answers, in order"},
        {{"\x1b[5;R"}, "", {{5, 1}}, "a column left out is column 1"},
        {{"\x1b[1;2R"}, zero, {}, "xterm's Shift+F3"},
        {{"\x1b[1;5R\x1b[1;3R"}, zero + zero, {}, "Ctrl+F3, Alt+F3"},
        {{"\x1b[R"}, zero, {}, "F3 of older terminals"},
        {{"\x1b[?5;1R"}, "", {}, "a private report is neither"},
        {{"\x1b", "[5;1R"}, "", {{5, 1}}, "split after its Escape"},
        {{"\x1b[", "5", ";1", "R"}, "", {{5, 1}}, "split in every part"},
        {{"\x1b[1;", "2R"}, zero, {}, "Shift+F3 split"},
    };
    for (const ReportCase& c : cases) {
        test_support::TimedDecoder decoder;
        bool first = true;
        for (const std::string& read : c.reads) {
            if (!first) decoder.pause(EscapeBurst);
            first = false;
            decoder.read(read);
        }
        decoder.wait_out();
        EXPECT_EQ(decoder.keys(), c.keys) << c.what;
        EXPECT_EQ(decoder.reports(), c.reports) << c.what;
    }
    // Nobody takes them: only the newest are kept.
    test_support::TimedDecoder decoder;
    for (int row = 2; row < 1000; ++row) decoder.read("\x1b[" + std::to_string(row) + ";1R");
    ASSERT_FALSE(decoder.reports().empty());
    EXPECT_LE(decoder.reports().size(), 16u);
    EXPECT_EQ(decoder.reports().back(), (CursorReport{999, 1}));
}

// Whatever came before, an arrow key is the one code 0: none of its bytes is
// ever a key of its own (an arrow never rolls 3d3), and no key appears from
// nowhere.
TEST(KeyDecoder, AnArrowAfterRandomBytesIsStillOneZero) {
    std::mt19937 random(20261223);
    for (int round = 0; round < 5000; ++round) {
        std::string bytes;
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i) {
            const unsigned pick = random() % 4;
            bytes += pick == 0 ? '\x1b' : pick == 1 ? "[O;1~A\xc3"[random() % 7] : static_cast<char>(random() % 256);
        }
        const std::string keys = decode(bytes, true);
        EXPECT_LE(keys.size(), bytes.size());
        EXPECT_EQ(decode(bytes + "\x1b[A", true), keys + '\0') << "round " << round;
    }
}

}  // namespace
}  // namespace tarvosian
