#include "console/screen.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/bit_cast.hpp"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

// Where the loader picks a function's build by the processor (GNU ifunc with
// glibc on x86-64; musl has none), the clear is also built for AVX2, whose
// stores are twice as wide as the baseline's: 332 instructions a clear, where
// the C library's wmemset takes 456 (GCC 12). Elsewhere the loop is built
// once, and so it is with clang, whose link-time optimisation (clang 14)
// renames the builds of a function local to this file but not the resolver's
// references to them.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GLIBC__) && defined(__GNUC__) && !defined(__clang__)
#define TARVOSIAN_ALSO_FOR_AVX2 __attribute__((target_clones("avx2", "default")))
#else
#define TARVOSIAN_ALSO_FOR_AVX2
#endif

// The text write is inlined at link time into every print_line, so that
// each place that prints keeps its own branches for the lengths of its
// texts: a tenth of an ignored key's time against one copy that every text
// goes through. Without link-time optimisation it stays an ordinary call.
#if defined(__GNUC__) || defined(__clang__)
#define TARVOSIAN_INLINE_AT_LINK __attribute__((always_inline))
#else
#define TARVOSIAN_INLINE_AT_LINK
#endif

namespace tarvosian {

namespace {

void (*illegal_call_cleanup)() = nullptr;

// A cell is stored as one word.
static_assert(sizeof(Cell) == sizeof(std::uint32_t));

constexpr std::uint32_t word_of(Cell cell) { return bit_cast<std::uint32_t>(cell); }

// The colours as the word of a cell with no character.
constexpr std::uint32_t pen_word(std::uint8_t foreground, std::uint8_t background) {
    return word_of(Cell{'\0', foreground, background, 0});
}

void store(Cell* cell, std::uint32_t word) { std::memcpy(cell, &word, sizeof word); }

// One cell of a text in the colours of `pen`.
std::uint32_t text_cell(char character, std::uint32_t pen) {
    constexpr std::uint32_t character_unit = word_of(Cell{'\x01', 0, 0, 0});
    const auto code = static_cast<unsigned char>(character);
    const std::uint32_t printable = code - 32u < 95u ? code : std::uint32_t{'?'};
    return pen | printable * character_unit;
}

void write_words(Cell* cells, const char* text, std::size_t length, std::uint32_t pen) {
    for (std::size_t i = 0; i < length; ++i) store(&cells[i], text_cell(text[i], pen));
}

#if defined(__SSE2__) || defined(_M_X64)
// The shown characters of up to eight bytes of a text, in the low bytes of
// the result: checked against printable ASCII in a few SSE2 instructions.
__m128i shown_characters(__m128i characters) {
    // As signed bytes, 32 to 126 are those above 31 and below 127.
    const __m128i printable =
        _mm_and_si128(_mm_cmpgt_epi8(characters, _mm_set1_epi8(31)), _mm_cmplt_epi8(characters, _mm_set1_epi8(127)));
    return _mm_or_si128(_mm_and_si128(printable, characters), _mm_andnot_si128(printable, _mm_set1_epi8('?')));
}

void store_four(Cell* cells, __m128i words) { std::memcpy(cells, &words, sizeof words); }

// Four cells from four bytes of a text, widened to words and given their
// colours.
void four_cells(Cell* cells, const char* text, __m128i pens) {
    std::int32_t bytes;
    std::memcpy(&bytes, text, sizeof bytes);
    const __m128i zero = _mm_setzero_si128();
    const __m128i shown = _mm_unpacklo_epi8(shown_characters(_mm_cvtsi32_si128(bytes)), zero);
    store_four(cells, _mm_or_si128(_mm_unpacklo_epi16(shown, zero), pens));
}

// Eight cells from eight bytes.
void eight_cells(Cell* cells, const char* text, __m128i pens) {
    __m128i bytes = _mm_setzero_si128();
    std::memcpy(&bytes, text, 8);
    const __m128i zero = _mm_setzero_si128();
    const __m128i shown = _mm_unpacklo_epi8(shown_characters(bytes), zero);
    store_four(cells, _mm_or_si128(_mm_unpacklo_epi16(shown, zero), pens));
    store_four(cells + 4, _mm_or_si128(_mm_unpackhi_epi16(shown, zero), pens));
}

// Eight cells at a time; the last step takes the eight (or four) cells
// before the text's end, which may overlap cells just written, with the same
// words. The menu's texts, 3 to 39 characters, take at most five steps.
TARVOSIAN_INLINE_AT_LINK inline void write_fast(Cell* cells, const char* text, std::size_t length, std::uint32_t pen) {
    // The character is the lowest byte of a cell's word.
    static_assert(word_of(Cell{'\x01', 0, 0, 0}) == 1);
    const __m128i pens = _mm_set1_epi32(static_cast<int>(pen));
    if (length >= 8) {
        for (std::size_t i = 0; i + 8 < length; i += 8) eight_cells(cells + i, text + i, pens);
        eight_cells(cells + length - 8, text + length - 8, pens);
    } else if (length >= 4) {
        four_cells(cells, text, pens);
        four_cells(cells + length - 4, text + length - 4, pens);
    } else {
        write_words(cells, text, length, pen);
    }
}
#else
void write_fast(Cell* cells, const char* text, std::size_t length, std::uint32_t pen) {
    write_words(cells, text, length, pen);
}
#endif

// The whole grid in one word: a row a step, which the compiler turns into
// ten aligned 32-byte stores.
TARVOSIAN_ALSO_FOR_AVX2 void fill(CellGrid& cells, std::uint32_t word) {
    constexpr std::size_t Step = ScreenColumns;
    static_assert(std::tuple_size_v<CellGrid> % Step == 0);
    for (std::size_t i = 0; i < cells.size(); i += Step) {
        for (std::size_t j = 0; j < Step; ++j) store(&cells[i + j], word);
    }
}

}  // namespace

void set_illegal_call_cleanup(void (*cleanup)()) { illegal_call_cleanup = cleanup; }

void illegal_function_call() {
    if (illegal_call_cleanup != nullptr) illegal_call_cleanup();
    // Standard error is unbuffered: the message is out before the exit.
    (void)std::fputs("Illegal function call\n", stderr);
    std::_Exit(EXIT_FAILURE);
}

// GCC warns that a function not declared inline may not be inlinable: it is,
// where the whole program is optimised at once.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
#endif
TARVOSIAN_INLINE_AT_LINK void write_text(Cell* cells, std::string_view text, std::uint8_t foreground,
                                         std::uint8_t background) {
    write_fast(cells, text.data(), text.size(), pen_word(foreground, background));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void write_text_one_at_a_time(Cell* cells, std::string_view text, std::uint8_t foreground, std::uint8_t background) {
    write_words(cells, text.data(), text.size(), pen_word(foreground, background));
}

void ScreenModel::clear_screen() {
    fill(cells_, pen_word(static_cast<std::uint8_t>(foreground()), static_cast<std::uint8_t>(background())) |
                     word_of(Cell{' ', 0, 0, 0}));
    cursor_ = 0;
    row_end_ = ScreenColumns;
    ++clears_;
}

}  // namespace tarvosian
