/*
 * Checks HTML escaping through both entry points: escape(), which returns a new string, and
 * appendEscaped(), which adds to an existing one.
 */
#include "lib/html/escape.hpp"

#include <gtest/gtest.h>

#include <string>

using kelvaran::html::appendEscaped;
using kelvaran::html::escape;

TEST(HtmlEscape, WritesTheFiveCharactersAsEntitiesAndLeavesTheRest) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    // The explicit length 8 keeps the NUL and the text after it; built from the bare literal, the
    // string would end at "nul".
    const Case cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"<>&\"'", "&lt;&gt;&amp;&quot;&#39;"},
        {"&amp;", "&amp;amp;"},  // one pass: an entity already present is escaped again
        {"a<b>c", "a&lt;b&gt;c"},
        {"</textarea>", "&lt;/textarea&gt;"},
        {"\xC3\xBC \xE4\xB8\xAD", "\xC3\xBC \xE4\xB8\xAD"},  // ü and 中 unchanged
        {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
        {"\n\t\r/=`", "\n\t\r/=`"},
    };
    for (const Case& c : cases) EXPECT_EQ(escape(c.text), c.escaped) << c.text;
}

// Only the added text is escaped: the "<b>" already in `out` must keep its angle brackets.
TEST(HtmlEscape, AppendsAfterWhatIsThere) {
    std::string out = "<b>";
    appendEscaped(out, "x&y");
    EXPECT_EQ(out, "<b>x&amp;y");
}
