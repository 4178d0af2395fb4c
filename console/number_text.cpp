#include "console/number_text.hpp"

#include <array>
#include <bit>
#include <cstdint>

#include "console/bit_cast.hpp"

namespace tarvosian {

namespace {

constexpr int SignificantDigits = 7;

// The exact decimal digits of a finite, non-zero magnitude m * 2^e, most
// significant first, with the point position: value = 0.d1d2... * 10^point.
// Every such value is a whole number times a power of ten with at most about
// 112 digits, so fixed buffers serve and nothing is allocated. printf cannot be
// used: it rounds an exact half to even, where this text rounds it up.
struct ExactDigits {
    std::array<char, 128> digits{};
    int count = 0;
    int point = 0;
};

ExactDigits exact_digits(std::uint32_t mantissa, int exponent) {
    // Big number in base 10^9, least significant limb first.
    constexpr std::uint32_t LimbBase = 1'000'000'000;
    std::array<std::uint32_t, 16> limbs{};
    int used = 1;
    limbs[0] = mantissa % LimbBase;
    if (mantissa >= LimbBase) limbs[used++] = mantissa / LimbBase;

    auto multiply = [&](std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (int i = 0; i < used; ++i) {
            const std::uint64_t product = std::uint64_t{limbs[i]} * factor + carry;
            limbs[i] = static_cast<std::uint32_t>(product % LimbBase);
            carry = product / LimbBase;
        }
        while (carry != 0) {
            limbs[used++] = static_cast<std::uint32_t>(carry % LimbBase);
            carry /= LimbBase;
        }
    };
    // m * 2^e for e >= 0; for e < 0, m * 2^e = m * 5^-e / 10^-e.
    const std::uint32_t factor = exponent >= 0 ? 2 : 5;
    const std::uint32_t step = exponent >= 0 ? (1u << 20) : 1'220'703'125u;  // 2^20, 5^13
    const int step_count = exponent >= 0 ? 20 : 13;
    int remaining = exponent >= 0 ? exponent : -exponent;
    for (; remaining >= step_count; remaining -= step_count) multiply(step);
    for (; remaining > 0; --remaining) multiply(factor);

    ExactDigits result;
    std::array<char, 9> limb_digits{};
    for (int i = used - 1; i >= 0; --i) {
        std::uint32_t limb = limbs[i];
        for (int d = 8; d >= 0; --d) {
            limb_digits[d] = static_cast<char>('0' + limb % 10);
            limb /= 10;
        }
        for (const char digit : limb_digits) {
            if (result.count == 0 && digit == '0') continue;  // leading zeros
            result.digits[result.count++] = digit;
        }
    }
    result.point = result.count + (exponent >= 0 ? 0 : exponent);
    return result;
}

void append_two_digits(std::string& text, int value) {
    text += static_cast<char>('0' + value / 10);
    text += static_cast<char>('0' + value % 10);
}

}  // namespace

std::string format_number(float value) {
    std::string text(1, value < 0.0f ? '-' : ' ');
    const std::uint32_t bits = bit_cast<std::uint32_t>(value);
    const int biased_exponent = static_cast<int>((bits >> 23) & 0xFF);
    std::uint32_t mantissa = bits & 0x7FFFFF;
    if (biased_exponent == 0 && mantissa == 0) return text + '0';
    int exponent = biased_exponent == 0 ? -149 : biased_exponent - 150;
    if (biased_exponent != 0) mantissa |= 0x800000;
    const int trailing_zero_bits = std::countr_zero(mantissa);
    mantissa >>= trailing_zero_bits;
    exponent += trailing_zero_bits;

    ExactDigits exact = exact_digits(mantissa, exponent);
    auto& digits = exact.digits;
    int count = exact.count;
    int point = exact.point;

    // Only the 8th digit decides: 5 or more rounds up, carrying to the left.
    if (count > SignificantDigits) {
        const bool round_up = digits[SignificantDigits] >= '5';
        count = SignificantDigits;
        if (round_up) {
            int i = count - 1;
            while (i >= 0 && digits[i] == '9') digits[i--] = '0';
            if (i >= 0) {
                ++digits[i];
            } else {  // a run of nines became 1 followed by zeros
                digits[0] = '1';
                count = 1;
                ++point;
            }
        }
    }
    while (count > 1 && digits[count - 1] == '0') --count;

    const bool exponent_form =
        point > SignificantDigits || point - count > SignificantDigits || point - count < -SignificantDigits;
    if (exponent_form) {
        text += digits[0];
        if (count > 1) {
            text += '.';
            text.append(&digits[1], static_cast<std::size_t>(count - 1));
        }
        const int decimal_exponent = point - 1;
        text += 'E';
        text += decimal_exponent >= 0 ? '+' : '-';
        append_two_digits(text, decimal_exponent >= 0 ? decimal_exponent : -decimal_exponent);
    } else if (point >= count) {
        text.append(digits.data(), static_cast<std::size_t>(count));
        text.append(static_cast<std::size_t>(point - count), '0');
    } else if (point >= 1) {
        text.append(digits.data(), static_cast<std::size_t>(point));
        text += '.';
        text.append(&digits[static_cast<std::size_t>(point)], static_cast<std::size_t>(count - point));
    } else {
        text += '.';
        text.append(static_cast<std::size_t>(-point), '0');
        text.append(digits.data(), static_cast<std::size_t>(count));
    }
    return text;
}

}  // namespace tarvosian
