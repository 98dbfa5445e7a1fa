/*
 * Checks the text form of a report key: base-64 digits, most significant first, from A-Z, a-z,
 * 0-9, "+" and "/", without padding. encodeReportId writes a non-negative key in its shortest
 * form; decodeReportId reads any text over that alphabet and wraps at 64 bits. Fixed pairs pin
 * down the mapping, and random keys show that decoding undoes encoding.
 */
#include "reports/key_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

using namespace kelvaran::reports;

TEST(KeyText, KnownKeysBothWays) {
    struct Case {
        std::int64_t key;
        std::string text;
    };
    // 4096 is 64 squared, hence "BAA". The largest key has 63 bits: three in the first digit, 7 or
    // "H", and six in each of the ten that follow.
    const Case cases[] = {
        {0, "A"},       {1, "B"},        {25, "Z"},           {26, "a"},  {51, "z"},
        {52, "0"},      {61, "9"},       {62, "+"},           {63, "/"},  {64, "BA"},
        {4095, "//"},   {4096, "BAA"},   {123456789, "HW80V"},
        {std::numeric_limits<std::int64_t>::max(), "H//////////"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeReportId(ReportKey(c.key)), c.text) << c.key;
        EXPECT_EQ(decodeReportId(c.text), ReportKey(c.key)) << c.text;
    }
}

TEST(KeyText, DecodingIsTotalAndWraps) {
    struct Case {
        std::string text;
        std::int64_t key;
    };
    // Leading "A" digits add nothing, so several texts can name one key. "I" is 8, and 8 * 2^60 is
    // 2^63, which wraps to the smallest value.
    const Case cases[] = {
        {"", 0},
        {"AAB", 1},
        {"IAAAAAAAAAA", std::numeric_limits<std::int64_t>::min()},
        {"//////////////", -1},
        {"BAAAAAAAAAACB", 129},  // the twelfth digit from the end counts for nothing
        {"QAAAAAAAAAA", 0},      // 16 * 2^60 wraps to 0
        {"/AAAAAAAAAA", -(std::int64_t{1} << 60)},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeReportId(c.text), ReportKey(c.key)) << c.text;
}

TEST(KeyText, AnyCharacterOutsideTheAlphabetGivesNone) {
    for (std::string text : {"-B", "B-", "A B", "%", "\xC3\xA9", "B\xC3\xA9", "=", "B\n", "_"}) {
        EXPECT_EQ(decodeReportId(text), std::nullopt) << text;
    }
}

TEST(KeyText, DigitsAndTheirCharacters) {
    for (int d = 0; d < 64; ++d) EXPECT_EQ(idCharDigit(idDigitChar(d)), d);
    for (int bad : {-1, 64, 1000}) {
        try {
            idDigitChar(bad);
            FAIL() << bad;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "out of range");
        }
    }
    EXPECT_THROW(encodeReportId(ReportKey(-1)), std::invalid_argument);
}

TEST(KeyText, EveryNonNegativeKeySurvivesTheRoundTrip) {
    std::mt19937_64 random(20261217);
    for (int i = 0; i < 100000; ++i) {
        // Keys of every size: shift a random word by a random amount.
        auto bits = random() >> (1 + random() % 63);
        // The shift is at least 1, so the top bit is clear and the key is not negative; it is at
        // most 63, as a shift by 64 would be undefined.
        auto key = static_cast<std::int64_t>(bits);
        std::string text = encodeReportId(ReportKey(key));
        // 63 bits at six per digit need at most 11 digits. Apart from key 0, no text starts with
        // "A", the zero digit.
        ASSERT_LE(text.size(), 11u);
        ASSERT_TRUE(key == 0 || text.front() != 'A') << key;
        ASSERT_EQ(decodeReportId(text), ReportKey(key)) << key;
    }
}
