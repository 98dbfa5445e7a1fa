/*
 * Checks the text helpers: quoting text into escaped literals, decoding UTF-8 with replacement of
 * ill-formed bytes, and sorting characters into classes. Quoting and decoding run from tables of
 * input and expected output, so a new case is one more table row. The quoting tests also compare
 * the byte, UTF-8 and code point entry points, which must agree on the escapes.
 */
#include "lib/text/chars.hpp"
#include "lib/text/quoted.hpp"
#include "lib/text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace kelvaran::text;

namespace {

// Both members are std::string rather than char pointers, so that an input can hold NUL bytes.
struct LiteralCase {
    std::string input;
    std::string literal;
};

class QuotedLiteral : public testing::TestWithParam<LiteralCase> {};

TEST_P(QuotedLiteral, EscapesAsDebugTextsWriteIt) {
    EXPECT_EQ(quotedLiteral(GetParam().input), GetParam().literal);
}

// The mark \& appears only where the next character would be read as part of the escape. U+20AC is
// 8364 in decimal, so before a 5 it becomes \8364\&5, while an x after \233 needs nothing. \SO
// before H is split because \SOH names another character; before h it is not. Inputs with a NUL
// pass their length, since construction from a plain literal stops at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuotedLiteral,
    testing::Values(
        LiteralCase{"", R"("")"},
        LiteralCase{"select 1", R"("select 1")"},
        // a quote, a line feed, é and the digit 1: the decimal escape is kept apart from the 1
        LiteralCase{"\"\n\u00e91", R"("\"\n\233\&1")"},
        LiteralCase{"\u00e9x", R"("\233x")"},
        LiteralCase{"\u00e9\u00e9", R"("\233\233")"},
        LiteralCase{"back\\slash", R"("back\\slash")"},
        LiteralCase{"\a\b\t\n\v\f\r", R"("\a\b\t\n\v\f\r")"},
        LiteralCase{std::string("\0\x01\x1f", 3), R"("\NUL\SOH\US")"},
        LiteralCase{std::string("\0" "1", 2), R"("\NUL1")"},
        LiteralCase{"\x0eH", R"("\SO\&H")"},
        LiteralCase{"\x0e" "h", R"("\SOh")"},
        LiteralCase{"\x0e\x0e", R"("\SO\SO")"},
        LiteralCase{"\x0f", R"("\SI")"},
        LiteralCase{"\x7f" "1", R"("\DEL1")"},
        LiteralCase{"~ !", R"("~ !")"},
        LiteralCase{"\u20ac5", R"("\8364\&5")"},
        LiteralCase{"\U0001F600", R"("\128512")"},
        LiteralCase{"\r\n", R"("\r\n")"},
        // ill-formed bytes of a text are taken as U+FFFD
        LiteralCase{"a\xff" "1", R"("a\65533\&1")"}));

// The bytes C3 A9 are é in UTF-8, yet here they give two escapes, 195 and 169, where quotedLiteral
// gives the single \233.
TEST(QuotedBytes, TakesEachByteAsTheCharacterOfTheSameCode) {
    EXPECT_EQ(quotedBytes("\xc3\xa9" "1"), R"("\195\169\&1")");
    EXPECT_EQ(quotedBytes("x\"y"), R"("x\"y")");
    EXPECT_EQ(quotedBytes(std::string("\0", 1)), R"("\NUL")");
}

TEST(QuotedCodePoints, MatchesTheUtf8Form) {
    EXPECT_EQ(quotedCodePoints(U"\"\n\u00e91"), quotedLiteral("\"\n\u00e91"));
    EXPECT_EQ(quotedCodePoints(U"\x0eH"), R"("\SO\&H")");
}

struct DecodeCase {
    std::string bytes;
    std::u32string codePoints;
};

class Utf8Decoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Decoding, ReplacesEachIllFormedSubpartOnce) {
    // The second check ties the two functions together: cleaning the bytes must equal decoding
    // them and encoding the result.
    EXPECT_EQ(decodeUtf8(GetParam().bytes), GetParam().codePoints);
    EXPECT_EQ(toValidUtf8(GetParam().bytes), encodeUtf8(GetParam().codePoints));
}

// E2 82 is a valid start of a three-byte sequence, so it yields one U+FFFD before the A. In E0 80
// AF the 80 may not follow E0, so each of the three bytes is replaced by itself. F4 90 80 80 would
// be 0x110000, just past the last code point, and gives four.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decoding,
    testing::Values(DecodeCase{"", U""},
                    DecodeCase{"table", U"table"},
                    DecodeCase{"\xc3\xa9t\xc3\xa9", U"\u00e9t\u00e9"},
                    DecodeCase{"\xf0\x9f\x98\x80", U"\U0001F600"},
                    DecodeCase{"\xef\xbf\xbd", U"\uFFFD"},
                    DecodeCase{"a\xff" "b", U"a\uFFFDb"},
                    DecodeCase{"\x80\x80", U"\uFFFD\uFFFD"},
                    // truncated sequences: one replacement for the whole started sequence
                    DecodeCase{"\xe2\x82" "A", U"\uFFFDA"},
                    DecodeCase{"\xf0\x9f\x98", U"\uFFFD"},
                    // overlong forms and surrogates are ill-formed byte by byte
                    DecodeCase{"\xc0\xaf", U"\uFFFD\uFFFD"},
                    DecodeCase{"\xe0\x80\xaf", U"\uFFFD\uFFFD\uFFFD"},
                    DecodeCase{"\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"},
                    DecodeCase{"\xf4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"}));

TEST(Utf8, ValidTextIsKeptUnchanged) {
    const std::string text = "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80";
    EXPECT_EQ(toValidUtf8(text), text);
    EXPECT_EQ(encodeUtf8(decodeUtf8(text)), text);
}

TEST(CharacterClasses, FollowUnicodeCategories) {
    for (char32_t c : {U' ', U'\t', U'\n', U'\v', U'\f', U'\r', U'\u00a0', U'\u2003', U'\u3000'})
        EXPECT_TRUE(isWhiteSpace(c)) << static_cast<unsigned>(c);
    // U+0085 and U+1680 are not counted below U+0377 / U+200B is no space separator
    for (char32_t c : {U'\u0085', U'\u200b', U'x', U'\u2028'})
        EXPECT_FALSE(isWhiteSpace(c)) << static_cast<unsigned>(c);
    EXPECT_TRUE(isWhiteSpace(U'\u1680'));

    for (char32_t c : {U'a', U'Z', U'_', U'\u00e9', U'\u03a9', U'\u4e2d', U'\u02b0'})
        EXPECT_TRUE(isIdentifierStart(c)) << static_cast<unsigned>(c);
    // The digits, the apostrophe and the combining mark U+0301 are refused here but accepted below
    // as later characters of an identifier.
    for (char32_t c : {U'1', U'\'', U'(', U'\u0301', U'\u0660', U' '})
        EXPECT_FALSE(isIdentifierStart(c)) << static_cast<unsigned>(c);

    // U+2167 (a Roman numeral) and U+00BD (one half) show that number characters other than
    // decimal digits count too.
    for (char32_t c : {U'a', U'1', U'_', U'\'', U'\u0301', U'\u0660', U'\u2167', U'\u00bd'})
        EXPECT_TRUE(isIdentifierPart(c)) << static_cast<unsigned>(c);
    for (char32_t c : {U'-', U'(', U' ', U'\u00a0', U'.'})
        EXPECT_FALSE(isIdentifierPart(c)) << static_cast<unsigned>(c);
}

}  // namespace
