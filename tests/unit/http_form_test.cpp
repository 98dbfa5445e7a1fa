// Request parameters from query strings, urlencoded bodies and multipart bodies.

#include "lib/http/form.hpp"

#include <gtest/gtest.h>

namespace kelvaran::http {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

Fields fields(const std::vector<Param>& params) {
    Fields out;
    for (const auto& p : params) out.emplace_back(p.name, p.value);
    return out;
}

TEST(Form, UrlencodedFields) {
    struct Case {
        std::string text;
        Fields expected;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"name=a+b%26c&query=SELECT%201", {{"name", "a b&c"}, {"query", "SELECT 1"}}},
        {"flag&&x=", {{"flag", ""}, {"x", ""}}},
        {"k=%zz%4", {{"k", "%zz%4"}}},       // a stray "%" stays as it is
        {"k=a=b", {{"k", "a=b"}}},           // only the first "=" splits
        {"%C3%A9=%E2%82%AC", {{"é", "€"}}},  // bytes pass through as UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(fields(parseUrlencoded(c.text)), c.expected) << c.text;
}

TEST(Form, MultipartReadLikeUrlencoded) {
    const std::string body =
        "preamble\r\n"
        "--XyZ\r\n"
        "Content-Disposition: form-data; name=\"name\"\r\n\r\n"
        "a;b\r\nline two\r\n"
        "--XyZ\r\n"
        "Content-Disposition: form-data; name=\"upload\"; filename=\"f.txt\"\r\n"
        "Content-Type: text/plain\r\n\r\n"
        "file bytes\r\n"
        "--XyZ\r\n"
        "content-disposition: form-data; name=\"empty\"\r\n\r\n"
        "\r\n"
        "--XyZ--\r\n";
    EXPECT_EQ(fields(parseFormBody("multipart/form-data; boundary=XyZ", body)),
              (Fields{{"name", "a;b\r\nline two"}, {"empty", ""}}));
    EXPECT_EQ(fields(parseFormBody("Multipart/Form-Data; boundary=\"XyZ\"", body)).size(), 2u);
    // A body cut short keeps the fields read before the fault.
    EXPECT_EQ(fields(parseFormBody("multipart/form-data; boundary=XyZ", body.substr(0, 90))),
              (Fields{{"name", "a;b\r\nline two"}}));
}

TEST(Form, BodyTypes) {
    EXPECT_EQ(fields(parseFormBody("application/x-www-form-urlencoded; charset=UTF-8", "a=1")),
              (Fields{{"a", "1"}}));
    EXPECT_TRUE(parseFormBody("text/plain", "a=1").empty());
    EXPECT_TRUE(parseFormBody("multipart/form-data", "--x\r\n").empty());  // no boundary
}

TEST(Form, ParameterOrderCapturesThenBodyThenQuery) {
    Request request;
    request.query = "1=query&name=fromQuery&query=q";
    request.body = "name=fromBody&1=body";
    request.headers.push_back({"content-type", "application/x-www-form-urlencoded"});
    request.setCaptures({"/report/B", "B"});
    EXPECT_EQ(request.param("0"), "/report/B");
    EXPECT_EQ(request.param("1"), "B");
    EXPECT_EQ(request.param("name"), "fromBody");
    EXPECT_EQ(request.param("query"), "q");
    EXPECT_EQ(request.param("2"), std::nullopt);
    EXPECT_EQ(request.param("01"), std::nullopt);  // captures are named by their number only
    EXPECT_EQ(readParam(request, "query"), "q");
    try {
        readParam(request, "variant");
        FAIL() << "no failure";
    } catch (const HandlerFailure& e) {
        EXPECT_STREQ(e.what(), "Param: variant not found!");
    }
}

}  // namespace
}  // namespace kelvaran::http
