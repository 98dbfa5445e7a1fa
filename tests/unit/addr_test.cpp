/*
 * Exercises the reading of listen addresses at three levels: parseAddr on a whole text, listenAddr
 * with its port limit and messages, and addrParser on the front of a longer text. A table of texts
 * drives one parameterized test, which compares presence first and then host and port. parseAddr
 * accepts port digits of any length and wraps them into a signed 64-bit value, so the port limit
 * is checked separately through listenAddr, which goes by the digits as written.
 */
#include "service/addr.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

using kelvaran::service::Addr;
using kelvaran::service::parseAddr;

namespace {

struct AddrCase {
    std::string text;
    std::optional<Addr> expected;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter;
// without it a case would be shown as the raw bytes of the struct.
void PrintTo(const AddrCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParseAddr : public testing::TestWithParam<AddrCase> {};

TEST_P(ParseAddr, ReadsTheWholeText) {
    const AddrCase& c = GetParam();
    std::optional<Addr> got = parseAddr(c.text);
    // Stops the test on a mismatch, so that the branch below can dereference both optionals after
    // testing only got.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
        EXPECT_EQ(got->addrHost, c.expected->addrHost);
        EXPECT_EQ(got->addrPort, c.expected->addrPort);
    }
}

const std::optional<Addr> none = std::nullopt;
Addr at(std::string host, std::int64_t port) { return Addr{std::move(host), port}; }
// A missing host is nullopt, not an empty string: ":8080" has no host, while " :9" has the host "
// ".
Addr portOnly(std::int64_t port) { return Addr{std::nullopt, port}; }

// The wrapped values are the digits modulo 2^64, read as signed: 18446744073709551696 is 2^64 + 80
// and gives 80, while 18446744073709551615 is 2^64 - 1 and gives -1. Any second colon makes the
// text fail, also inside brackets.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseAddr,
    testing::Values(
        AddrCase{"127.0.0.1:8888", at("127.0.0.1", 8888)},
        AddrCase{":8080", portOnly(8080)},
        AddrCase{"0.0.0.0:80", at("0.0.0.0", 80)},
        AddrCase{"*:3000", at("*", 3000)},
        AddrCase{"!6:1", at("!6", 1)},
        AddrCase{"localhost:80", at("localhost", 80)},
        AddrCase{"127.0.0.1:0080", at("127.0.0.1", 80)},
        AddrCase{":0", portOnly(0)},
        AddrCase{"my host:9", at("my host", 9)},
        AddrCase{" :9", at(" ", 9)},
        AddrCase{"hôte:70000", at("hôte", 70000)},
        AddrCase{":000000000000000000000000000042", portOnly(42)},
        // Digit strings beyond 64 bits are reduced into them.
        AddrCase{":9223372036854775807", portOnly(9223372036854775807)},
        AddrCase{":9223372036854775808", portOnly(std::numeric_limits<std::int64_t>::min())},
        AddrCase{":18446744073709551615", portOnly(-1)},
        AddrCase{":18446744073709551616", portOnly(0)},
        AddrCase{":18446744073709551696", portOnly(80)},
        AddrCase{":99999999999999999999999999999999999999", portOnly(687399551400673279)},
        AddrCase{"8080", none},
        AddrCase{"", none},
        AddrCase{":", none},
        AddrCase{"localhost:", none},
        AddrCase{"a:b:80", none},
        AddrCase{"1.2.3.4:80:", none},
        AddrCase{"::80", none},
        AddrCase{"127.0.0.1:80 ", none},
        AddrCase{"127.0.0.1: 80", none},
        AddrCase{"127.0.0.1:8o", none},
        AddrCase{"127.0.0.1:+80", none},
        AddrCase{"127.0.0.1:-80", none},
        AddrCase{"[::1]:80", none},
        AddrCase{"127.0.0.1:٣", none}));

TEST(ListenAddr, PortsAboveTheRangeAreRefusedByTheirDigits) {
    using kelvaran::service::listenAddr;
    // Leading zeros do not count towards the limit: "*:065535" has six digits but still means
    // 65535.
    for (const char* text : {":0", ":00000", ":65535", "*:065535", ":0080", "host:1"}) {
        auto addr = listenAddr(text);
        ASSERT_TRUE(addr.has_value()) << text;
        EXPECT_EQ(*addr, *parseAddr(text)) << text;
    }
    // Above 65535 as written, also where the 64-bit value wraps to a port in range (0, 80).
    for (std::string text : {":65536", ":99999", ":100000", "*:0065536", ":18446744073709551616", ":18446744073709551696"}) {
        EXPECT_EQ(listenAddr(text), std::unexpected("--listen: Port above 65535 in address \"" + text + "\"")) << text;
    }
    // The message shows the host escaped: the bytes C3 B4 are U+00F4, written as its decimal code
    // point \244.
    EXPECT_EQ(listenAddr("h\xc3\xb4te:70000"), std::unexpected(std::string("--listen: Port above 65535 in address \"h\\244te:70000\"")));
    EXPECT_EQ(listenAddr("8080"), std::unexpected(std::string("--listen: Could not parse address")));
}

TEST(AddrParser, LeavesWhatFollowsTheAddress) {
    // The parser advances the view it is given past what it read, so the rest can be parsed next.
    // The space that stops it here is one that parseAddr would refuse at the end of a text.
    std::string_view text = "host:0080 rest";
    auto addr = kelvaran::service::addrParser(text);
    ASSERT_TRUE(addr.has_value());
    EXPECT_EQ(*addr, at("host", 80));
    EXPECT_EQ(text, " rest");
}

}  // namespace
