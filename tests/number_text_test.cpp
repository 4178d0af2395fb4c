/*
 * Checks the text format_number gives a float: a sign or a space in its place, no zero before a
 * leading point, at most seven significant digits, and an exponent once the value no longer fits.
 * The first test compares a table of values with exact strings; the second takes the ends of the
 * float range.
 */
#include <gtest/gtest.h>

#include "console/number_text.hpp"

namespace tarvosian {
namespace {

struct NumberCase {
    float value;
    const char* text;
};

TEST(FormatNumber, WholeNumbersAndTheExponentForm) {
    // Cases sit on both sides of each switch: 9999999 is still written out, 10000000 gets an
    // exponent, and negative zero must read like zero.
    const NumberCase cases[] = {
        {0.0f, " 0"},
        {-0.0f, " 0"},
        {1.0f, " 1"},
        {7.0f, " 7"},
        {-1.0f, "-1"},
        {-3.0f, "-3"},
        {3.0f, " 3"},
        {42.0f, " 42"},
        {100.0f, " 100"},
        {400.0f, " 400"},
        {1000000.0f, " 1000000"},
        {9999999.0f, " 9999999"},
        {-9999999.0f, "-9999999"},
        {10000000.0f, " 1E+07"},
        {-10000000.0f, "-1E+07"},
        {10000001.0f, " 1E+07"},
        {10000004.0f, " 1E+07"},
        {10000005.0f, " 1.000001E+07"},  // an exact half rounds up, not to even
        {12345678.0f, " 1.234568E+07"},
        {16777215.0f, " 1.677722E+07"},
        {16777216.0f, " 1.677722E+07"},
        {-16777216.0f, "-1.677722E+07"},
        {-16777210.0f, "-1.677721E+07"},
        {16777616.0f, " 1.677762E+07"},
        {99999997952.0f, " 1E+11"},  // a run of nines carries into a new digit
        {0.5f, " .5"},
        {0.05f, " .05"},
        {123.456f, " 123.456"},
        {0.000000015f, " 1.5E-08"},
        {-0.25f, "-.25"},
        {1.0e20f, " 1E+20"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(format_number(value), text) << "value " << value;
    }
}

TEST(FormatNumber, ExtremeMagnitudesStayShortAndPrintable) {
    for (const float value : {3.4028235e38f, 1.0e-45f, 1.17549435e-38f, -3.4028235e38f}) {
        const std::string text = format_number(value);
        // 13 is the longest exponent form: sign, digit, point, six digits, E, exponent sign, two
        // exponent digits.
        EXPECT_LE(text.size(), 13u) << text;
        EXPECT_NE(text.find('E'), std::string::npos) << text;
    }
    EXPECT_EQ(format_number(3.4028235e38f), " 3.402823E+38");
    // 1.0e-45f is stored as the nearest float, the smallest subnormal, so its digits differ from
    // the literal's.
    EXPECT_EQ(format_number(1.0e-45f), " 1.401298E-45");
}

}  // namespace
}  // namespace tarvosian
