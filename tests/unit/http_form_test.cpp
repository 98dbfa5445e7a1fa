// Request parameters from query strings, urlencoded bodies and multipart bodies.

#include "lib/http/form.hpp"
#include "lib/http/handler.hpp"

#include <gtest/gtest.h>

namespace kelvaran::http {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Copies the views into owned strings, so the result outlives the list. As a vector of pairs it
// keeps order, repeated names and count, and one comparison checks the three together.
Fields fields(const ParamList& params) {
    Fields out;
    params.forEach([&](std::string_view name, std::string_view value) { out.emplace_back(name, value); });
    return out;
}

ParamList urlencoded(std::string_view text) {
    ParamList params;
    addUrlencoded(params, text);
    return params;
}

// Gives an empty list when the type is no form type or a multipart type lacks its boundary, so
// "nothing read" is tested with empty().
ParamList formBody(std::string_view contentType, std::string_view body) {
    ParamList params;
    addFormBody(params, contentType, body);
    return params;
}

TEST(Form, UrlencodedFields) {
    struct Case {
        std::string text;
        Fields expected;
    };
    // The text is split at "&" and "=" before it is decoded: in "name=a+b%26c" the encoded "&"
    // ends no field, and the value becomes "a b&c". An empty piece, as between "flag" and "x=",
    // gives no field, while a name without "=" gives an empty value.
    const std::vector<Case> cases = {
        {"", {}},
        {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"name=a+b%26c&query=SELECT%201", {{"name", "a b&c"}, {"query", "SELECT 1"}}},
        {"flag&&x=", {{"flag", ""}, {"x", ""}}},
        {"k=%zz%4", {{"k", "%zz%4"}}},       // a stray "%" stays as it is
        {"k=a=b", {{"k", "a=b"}}},           // only the first "=" splits
        {"%C3%A9=%E2%82%AC", {{"é", "€"}}},  // bytes pass through as UTF-8
        // Bytes that are not UTF-8, encoded or not, become U+FFFD, one per ill-formed sequence.
        {"name=bad%FF%FEutf8%C3&query=q%80", {{"name", "bad\uFFFD\uFFFDutf8\uFFFD"}, {"query", "q\uFFFD"}}},
        {"%E2%82=\xE2\x82\xAC\xE2", {{"\uFFFD", "€\uFFFD"}}},
        {"a=%EF%BF%BD", {{"a", "\uFFFD"}}},
        {"%00=%00", {{std::string(1, '\0'), std::string(1, '\0')}}},
    };
    for (const auto& c : cases) EXPECT_EQ(fields(urlencoded(c.text)), c.expected) << c.text;
}

TEST(Form, LongTextsAndManyFieldsAreKeptWhole) {
    // Lengths of 128 bytes and more take more than one length byte.
    for (std::size_t length : {127u, 128u, 300u, 16384u, 2100000u}) {
        const std::string value(length, 'v');
        // The name lengths come out as 127, 128, 100, 184 and 0, so the last round also looks up a
        // field whose name is empty.
        const std::string name(length % 200, 'n');
        EXPECT_EQ(urlencoded(name + "=" + value + "&x=1").find(name), value) << length;
        EXPECT_EQ(urlencoded(name + "=" + value + "&x=1").find("x"), "1") << length;
    }
    std::string many;
    for (int i = 0; i < 100000; ++i) many += "a=&";
    many += "b=last";
    // The 100000 pieces "a=" and the final "b=last" make the 100001 fields counted below; repeated
    // names are not merged.
    const ParamList params = urlencoded(many);
    EXPECT_EQ(params.find("a"), "");
    EXPECT_EQ(params.find("b"), "last");
    // An absent name gives nullopt, which is distinct from the empty value found for "a".
    EXPECT_EQ(params.find("c"), std::nullopt);
    std::size_t count = 0;
    params.forEach([&](std::string_view, std::string_view) { ++count; });
    EXPECT_EQ(count, 100001u);
}

TEST(Form, MultipartReadLikeUrlencoded) {
    // The first part's content and line break end at byte 79 and the next delimiter line at byte
    // 86. The cut at 90 bytes below therefore falls four bytes into the second part's header,
    // after the first field is complete.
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
        "--XyZ\r\n"
        "Content-Disposition: form-data; name=\"bad\xFF\"\r\n\r\n"
        "q\x80%80\r\n"
        "--XyZ--\r\n";
    // The part with a filename is left out, and the text before the first delimiter is ignored.
    // Percent signs are plain text here: "%80" stays, while the raw byte 0x80 becomes U+FFFD.
    EXPECT_EQ(fields(formBody("multipart/form-data; boundary=XyZ", body)),
              (Fields{{"name", "a;b\r\nline two"}, {"empty", ""}, {"bad\uFFFD", "q\uFFFD%80"}}));
    // The media type is matched without regard to case, and the boundary may stand in quotes.
    EXPECT_EQ(fields(formBody("Multipart/Form-Data; boundary=\"XyZ\"", body)).size(), 3u);
    // A body cut short keeps the fields read before the fault.
    EXPECT_EQ(fields(formBody("multipart/form-data; boundary=XyZ", body.substr(0, 90))),
              (Fields{{"name", "a;b\r\nline two"}}));
}

TEST(Form, BodyTypes) {
    EXPECT_EQ(fields(formBody("application/x-www-form-urlencoded; charset=UTF-8", "a=1")),
              (Fields{{"a", "1"}}));
    EXPECT_TRUE(formBody("text/plain", "a=1").empty());
    EXPECT_TRUE(formBody("multipart/form-data", "--x\r\n").empty());  // no boundary
}

TEST(Form, ParameterOrderCapturesThenBodyThenQuery) {
    Request request;
    request.query = "1=query&name=fromQuery&query=q";
    request.body = "name=fromBody&1=body";
    request.headers.push_back({"content-type", "application/x-www-form-urlencoded"});
    request.setCaptures({"/report/B", "B", "\xC3("});
    EXPECT_EQ(request.param("0"), "/report/B");
    // "1" is given by capture, body and query alike; the capture wins.
    EXPECT_EQ(request.param("1"), "B");
    // 0xC3 opens a two-byte sequence that "(" cannot continue, so that one byte is replaced and
    // "(" is kept.
    EXPECT_EQ(request.param("2"), "\uFFFD(");  // captures are text too
    EXPECT_EQ(request.param("name"), "fromBody");
    EXPECT_EQ(request.param("query"), "q");
    EXPECT_EQ(request.param("3"), std::nullopt);
    EXPECT_EQ(request.param("01"), std::nullopt);  // captures are named by their number only
    EXPECT_EQ(readParam(request, "query"), "q");
    try {
        // Where param returns nullopt, readParam throws, so FAIL is reached only if it returned
        // instead.
        readParam(request, "variant");
        FAIL() << "no failure";
    } catch (const HandlerFailure& e) {
        EXPECT_STREQ(e.what(), "Param: variant not found!");
    }
}

}  // namespace
}  // namespace kelvaran::http
