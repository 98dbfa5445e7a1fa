/*
 * Checks the assets built into the program against their source files, and the lookup that finds
 * them by path. One list of served paths and source files drives the first two tests: the table
 * must follow its order, and each lookup must return the bytes read from disk during the test. The
 * source tree, node_modules included, must therefore be present when the tests run. The last test
 * covers paths that must find nothing.
 */
#include "assets/embedded_assets.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

using kelvaran::assets::assetMap;
using kelvaran::assets::embeddedAssets;
using kelvaran::assets::lookupAsset;

namespace {

// Opens in binary mode so that no line ending is translated. A file that cannot be opened records
// a failure and yields an empty string, which the caller's emptiness check then stops on.
std::string readSourceFile(const std::string& relative) {
    std::ifstream in(std::string(KELVARAN_SOURCE_DIR) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << relative;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `source` is relative to KELVARAN_SOURCE_DIR. The two names may differ in case: `js/chart.min.js`
// is served from `Chart.min.js`.
struct Expected {
    const char* path;
    const char* source;
};

// The served paths in table order, each with the file whose bytes it must give unchanged.
constexpr Expected expectedAssets[] = {
    {"css/bootstrap.min.css", "node_modules/bootstrap/dist/css/bootstrap.min.css"},
    {"css/font-awesome.min.css", "node_modules/font-awesome/css/font-awesome.min.css"},
    {"css/style.css", "assets/style.css"},
    {"fonts/FontAwesome.otf", "node_modules/font-awesome/fonts/FontAwesome.otf"},
    {"fonts/fontawesome-webfont.woff", "node_modules/font-awesome/fonts/fontawesome-webfont.woff"},
    {"fonts/fontawesome-webfont.svg", "node_modules/font-awesome/fonts/fontawesome-webfont.svg"},
    {"fonts/fontawesome-webfont.eot", "node_modules/font-awesome/fonts/fontawesome-webfont.eot"},
    {"fonts/fontawesome-webfont.woff2", "node_modules/font-awesome/fonts/fontawesome-webfont.woff2"},
    {"fonts/fontawesome-webfont.ttf", "node_modules/font-awesome/fonts/fontawesome-webfont.ttf"},
    {"js/chart.min.js", "node_modules/chart.js/dist/Chart.min.js"},
    {"js/script.js", "assets/script.js"},
};

}  // namespace

TEST(EmbeddedAssets, TableHoldsTheElevenFilesInOrder) {
    // Fatal, since the loop indexes the expected list by the table's size.
    ASSERT_EQ(std::size(expectedAssets), embeddedAssets.size());
    for (std::size_t i = 0; i < embeddedAssets.size(); ++i) {
        EXPECT_EQ(embeddedAssets[i].path, expectedAssets[i].path) << "entry " << i;
    }
    EXPECT_EQ(assetMap().size(), embeddedAssets.size());
}

TEST(EmbeddedAssets, EachPathGivesExactlyTheBytesOfItsFileInPlace) {
    for (const auto& [path, source] : expectedAssets) {
        SCOPED_TRACE(path);
        const std::string file = readSourceFile(source);
        ASSERT_FALSE(file.empty());
        const auto bytes = lookupAsset(path);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(bytes->size(), file.size());
        EXPECT_TRUE(*bytes == file) << "content differs from " << source;
        // The lookup hands out the embedded bytes themselves, not a copy.
        bool sameStorage = false;
        for (const auto& asset : embeddedAssets) sameStorage |= asset.bytes.data() == bytes->data();
        EXPECT_TRUE(sameStorage);
        // A second lookup must give the same address, so callers see one storage however often
        // they ask.
        EXPECT_EQ(lookupAsset(path)->data(), bytes->data());
    }
}

// Lookup does no normalising: case, slashes, dot segments, percent escapes, queries and fragments
// all count. The final view is 14 bytes long, the 13 of `css/style.css` plus the NUL.
TEST(EmbeddedAssets, OnlyTheExactPathMatches) {
    const char* nearMisses[] = {
        "/css/style.css", "CSS/style.css", "css/Style.css", "css/style.css/", "css//style.css",
        "css/style.cs", "css/style.css ", "./css/style.css", "css/../css/style.css", "css%2Fstyle.css",
        "css", "css/", "", "fonts/fontawesome-webfont.woff?v=4.6.1", "fonts/fontawesome-webfont.svg#x",
        "js/Chart.min.js", "fonts/fontawesome.otf", "fonts/glyphicons-halflings-regular.woff",
    };
    for (const char* path : nearMisses) EXPECT_FALSE(lookupAsset(path).has_value()) << path;
    // A path with an embedded NUL is not cut short at it.
    EXPECT_FALSE(lookupAsset(std::string_view("css/style.css\0", 14)).has_value());
}
