// The header fields of an answer over HTTP/2: the status first, names in lower case, and none of
// the fields that belong to one HTTP/1.1 connection, whatever case a handler wrote them in.

#include "lib/http/h2_answer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kelvaran::http {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

TEST(H2AnswerFields, StatusFirstLowerCaseNamesAndNoConnectionFields) {
    Answer answer;
    answer.status = 302;
    answer.headers = {
        {"Location", "/report/B"},
        {"Connection", "close"},
        {"KEEP-ALIVE", "timeout=5"},
        {"Proxy-Connection", "keep-alive"},
        {"Transfer-Encoding", "chunked"},
        {"upgrade", "h2c"},
        {"\r\n", "a name that is nothing once cleaned"},
        {"X-Mixed-Case", "Value Kept As Is"},
    };
    answer.body = std::string_view("moved");
    Fields fields = h2AnswerFields(answer);
    ASSERT_GE(fields.size(), 4u);
    // The date changes from one second to the next.
    std::erase_if(fields, [](const auto& field) { return field.first == "date"; });
    EXPECT_EQ(fields, (Fields{
                          {":status", "302"},
                          {"location", "/report/B"},
                          {"x-mixed-case", "Value Kept As Is"},
                          {"content-length", "5"},
                          {"x-content-type-options", "nosniff"},
                      }));
}

}  // namespace
}  // namespace kelvaran::http
