// The nearest double of an exact fraction at the edges of the double format (ties, the largest
// double and beyond, the normal/subnormal border, below the smallest subnormal), and the shortest
// digits of a double that spell it back. Decimal fractions are checked against the C library's
// strtod, which rounds correctly; other fractions against exact powers of two.

#include "lib/num/nearest_double.hpp"
#include "lib/num/shortest.hpp"

#include <gtest/gtest.h>

#include <gmpxx.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace kelvaran::num {
namespace {

// Builds the power exactly as a fraction, so it also reaches values such as 2^-2000 that no double
// can hold.
mpq_class power2(long exponent) {
    mpq_class q(1);
    if (exponent >= 0) {
        mpq_mul_2exp(q.get_mpq_t(), q.get_mpq_t(), static_cast<mp_bitcnt_t>(exponent));
    } else {
        mpq_div_2exp(q.get_mpq_t(), q.get_mpq_t(), static_cast<mp_bitcnt_t>(-exponent));
    }
    return q;
}

// Exactly representable: the double itself as a fraction.
mpq_class exact(double x) { return mpq_class(x); }

// The decimal text as an exact fraction: [-]digits[.digits][e[-]digits].
mpq_class decimal(const std::string& text) {
    // Gathers the digits without the point and corrects the exponent for it: "-1.5e-3" gives
    // digits "15" and exponent -1 - 3 = -4, so 15 / 10^4, negated at the end. The text must be
    // well formed, with a small "e" and no leading "+".
    std::string digits;
    long exponent = 0;
    bool negative = false;
    std::size_t i = 0;
    if (text[i] == '-') {
        negative = true;
        ++i;
    }
    bool fraction = false;
    for (; i < text.size() && text[i] != 'e'; ++i) {
        if (text[i] == '.') {
            fraction = true;
        } else {
            digits.push_back(text[i]);
            if (fraction) --exponent;
        }
    }
    // Adds the written exponent to the count of places behind the point, which is already negative
    // or zero.
    if (i < text.size()) exponent += std::stol(text.substr(i + 1));
    mpq_class q{mpz_class(digits)};
    mpz_class scale;
    // The power function takes no negative exponent, so the size is used here and the sign decides
    // between multiplying and dividing.
    mpz_ui_pow_ui(scale.get_mpz_t(), 10, static_cast<unsigned long>(std::labs(exponent)));
    if (exponent >= 0) {
        q *= scale;
    } else {
        q /= scale;
    }
    q.canonicalize();
    // Both branches must have one type; -q alone is an unevaluated gmpxx expression, hence the
    // explicit mpq_class.
    return negative ? mpq_class(-q) : q;
}

TEST(NearestDouble, EdgesOfTheFormat) {
    const double max = std::numeric_limits<double>::max();
    const double minNormal = std::numeric_limits<double>::min();
    const double minSub = std::numeric_limits<double>::denorm_min();
    const double inf = std::numeric_limits<double>::infinity();
    const mpq_class two53 = power2(53);
    struct Case {
        const char* what;
        mpq_class value;
        double expected;
    };
    // Above 2^53 doubles lie 2 apart, so 2^53 + 1 is exactly halfway and goes to the neighbour
    // with the even significand; 2^-200 more or less decides it the other way. The largest
    // double's ulp is 2^971, so adding 2^970 is a tie as well. Its significand is odd, so the tie
    // goes up, to infinity. Subnormals lie 2^-1074 apart, which makes odd multiples of 2^-1075 the
    // ties there.
    const Case cases[] = {
        {"zero", mpq_class(0), 0.0},
        {"one", mpq_class(1), 1.0},
        {"one third", mpq_class(1, 3), 1.0 / 3.0},
        {"minus two thirds", mpq_class(-2, 3), -2.0 / 3.0},
        {"one tenth", mpq_class(1, 10), 0.1},
        {"2^53 + 1: a tie, to the even 2^53", two53 + 1, 9007199254740992.0},
        {"2^53 + 3: a tie, to the even 2^53 + 4", two53 + 3, 9007199254740996.0},
        {"just above the tie 2^53 + 1", two53 + 1 + power2(-200), 9007199254740994.0},
        {"just below the tie 2^53 + 3", two53 + 3 - power2(-200), 9007199254740994.0},
        {"1 + 2^-53: a tie, to the even 1", 1 + power2(-53), 1.0},
        {"1 + 3 * 2^-53: a tie, to the even 1 + 2^-51", 1 + 3 * power2(-53), 1.0 + 0x1p-51},
        {"the largest double", exact(max), max},
        {"below the largest double's half ulp", exact(max) + power2(970) - power2(900), max},
        {"the largest double's half ulp: to infinity", exact(max) + power2(970), inf},
        {"2^1024", power2(1024), inf},
        {"minus 2^1100", -power2(1100), -inf},
        {"the smallest normal", exact(minNormal), minNormal},
        {"the largest subnormal", exact(minNormal) - exact(minSub), minNormal - minSub},
        {"between them: a tie, to the even smallest normal", exact(minNormal) - power2(-1075), minNormal},
        {"the smallest subnormal", power2(-1074), minSub},
        {"1.5 smallest subnormals: a tie, to the even 2 of them", 3 * power2(-1075), 2 * minSub},
        {"2.5 smallest subnormals: a tie, to the even 2 of them", 5 * power2(-1075), 2 * minSub},
        {"one third of the smallest normal", exact(minNormal) / 3, minNormal / 3},
        {"half the smallest subnormal: a tie, to the even zero", power2(-1075), 0.0},
        {"just above half the smallest subnormal", power2(-1075) + power2(-1200), minSub},
        {"minus just above half the smallest subnormal", -(power2(-1075) + power2(-1200)), -minSub},
        {"just below half the smallest subnormal", power2(-1075) - power2(-1200), 0.0},
        {"2^-2000", power2(-2000), 0.0},
    };
    for (const auto& c : cases) {
        const double got = nearestDouble(c.value);
        EXPECT_EQ(got, c.expected) << c.what << ": got " << got;
        // 0.0 and -0.0 compare equal, so the sign is checked separately.
        EXPECT_EQ(std::signbit(got), std::signbit(c.expected)) << c.what;
    }
}

TEST(NearestDouble, DecimalTextsAsStrtodReadsThem) {
    // Several texts lie close on either side of a border. Half the smallest subnormal is about
    // 2.47032822920623272e-324, so the text ending in 2328 rounds up to that subnormal and the one
    // ending in 2327 down to zero. Likewise 1.7976931348623158e308 still gives the largest double,
    // and ...159e308 infinity.
    const char* texts[] = {
        "0.1", "0.3", "123.456", "98765.4321", "1e22", "1e23", "9007199254740993",
        "8.98846567431158e307", "1.7976931348623157e308", "1.7976931348623158e308",
        "1.7976931348623159e308", "2.2250738585072014e-308", "2.2250738585072011e-308",
        "4.9406564584124654e-324", "2.4703282292062328e-324", "2.4703282292062327e-324",
        "1e-320", "7.4109846876186982e-323", "1.2345678901234567890123456789e-310",
        "0.000000000000000000000000000000000000000000000000000000000000001",
        "2.2250738585072012e-308",  // rounds up to the smallest normal
    };
    for (const char* text : texts) {
        EXPECT_EQ(nearestDouble(decimal(text)), std::strtod(text, nullptr)) << text;
        // Rounding must not depend on the sign, so each text is tried again with a minus.
        const std::string negative = std::string("-") + text;
        EXPECT_EQ(nearestDouble(decimal(negative)), std::strtod(negative.c_str(), nullptr)) << negative;
    }
}

TEST(ShortestDigits, EdgesOfTheFormat) {
    struct Case {
        double x;
        bool negative;
        const char* digits;
        int exponent;
        const char* exponentForm;
    };
    // The digits stand behind "0.", so 1.0 is 0.1 * 10^1 with exponent 1, and 0.01 is 0.1 * 10^-1.
    // The exponent form has one digit before the point, so its exponent is one less: 123.456 has 3
    // here and "e2" there. The last literal is already rounded to 9007199254740992 when it is
    // read. The smallest subnormal needs a single digit, as no other double is nearer to 5e-324.
    const Case cases[] = {
        {0.0, false, "0", 0, nullptr},  // zero has no exponent form
        {-0.0, true, "0", 0, nullptr},
        {1.0, false, "1", 1, "1.0e0"},
        {0.01, false, "1", -1, "1.0e-2"},
        {-123.456, true, "123456", 3, "1.23456e2"},
        {1e7, false, "1", 8, "1.0e7"},
        {1.0 / 3.0, false, "3333333333333333", 0, "3.333333333333333e-1"},
        {DBL_MAX, false, "17976931348623157", 309, "1.7976931348623157e308"},
        {DBL_MIN, false, "22250738585072014", -307, "2.2250738585072014e-308"},
        {DBL_TRUE_MIN, false, "5", -323, "5.0e-324"},
        {9007199254740993.0, false, "9007199254740992", 16, "9.007199254740992e15"},
    };
    for (const auto& c : cases) {
        const num::ShortestDigits d = num::shortestDigits(c.x);
        EXPECT_EQ(d.negative, c.negative) << c.x;
        EXPECT_EQ(d.digits, c.digits) << c.x;
        EXPECT_EQ(d.exponent, c.exponent) << c.x;
        // A null form marks the two zeros, for which appendExponentForm is not called.
        if (c.exponentForm) {
            std::string form;
            num::appendExponentForm(form, d);
            EXPECT_EQ(form, c.exponentForm) << c.x;
        }
        // The digits read back as the same double.
        const std::string text = std::string(d.negative ? "-" : "") + "0." + d.digits + "e" +
                                 std::to_string(d.exponent);
        // For -123.456 the text is "-0.123456e3". Reading it back shows that the digits, though
        // shortest, still single out this double.
        const double back = std::strtod(text.c_str(), nullptr);
        EXPECT_EQ(back, c.x) << text;
        // Needed for -0.0, which the comparison above cannot tell from 0.0.
        EXPECT_EQ(std::signbit(back), std::signbit(c.x)) << text;
    }
}

}  // namespace
}  // namespace kelvaran::num
