// The run of digits at the start of a text, read eight bytes at a time: every byte value that is
// not a digit must end the run wherever it stands, in a full eight-byte word or in the tail.

#include "lib/num/digit_run.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelvaran::num {
namespace {

std::size_t run(const std::string& text) { return digitRun(text.data(), text.data() + text.size()); }

TEST(DigitRun, EndsAtTheFirstByteThatIsNoDigit) {
    EXPECT_EQ(run(""), 0u);
    EXPECT_EQ(run("7"), 1u);
    EXPECT_EQ(run("12345678"), 8u);
    EXPECT_EQ(run("1234567890123456789"), 19u);
    EXPECT_EQ(run("142.8571428571428571"), 3u);
    const std::string digits = "01234567890123456789012";
    for (int byte = 0; byte < 256; ++byte) {
        const bool digit = byte >= '0' && byte <= '9';
        for (std::size_t at = 0; at < digits.size(); ++at) {
            std::string text = digits;
            text[at] = static_cast<char>(byte);
            EXPECT_EQ(run(text), digit ? digits.size() : at) << "byte " << byte << " at " << at;
        }
    }
}

}  // namespace
}  // namespace kelvaran::num
