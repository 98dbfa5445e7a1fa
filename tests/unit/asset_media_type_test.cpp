/*
 * Checks the media type chosen for a path, first for the whole embedded table and then for made-up
 * paths that show how the extension is found. The text after each dot is a candidate, beginning
 * with the longest, and application/octet-stream is the answer when none is known.
 */
#include "service/asset_media_type.hpp"

#include "assets/embedded_assets.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

using kelvaran::service::assetMediaType;

TEST(AssetMediaType, EveryEmbeddedFileGetsItsType) {
    const std::map<std::string, std::string> expected = {
        {"css/bootstrap.min.css", "text/css"},
        {"css/font-awesome.min.css", "text/css"},
        {"css/style.css", "text/css"},
        {"fonts/FontAwesome.otf", "application/x-font-otf"},
        {"fonts/fontawesome-webfont.woff", "application/font-woff"},
        {"fonts/fontawesome-webfont.svg", "image/svg+xml"},
        {"fonts/fontawesome-webfont.eot", "application/vnd.ms-fontobject"},
        {"fonts/fontawesome-webfont.woff2", "application/font-woff2"},
        {"fonts/fontawesome-webfont.ttf", "application/x-font-ttf"},
        {"js/chart.min.js", "application/javascript"},
        {"js/script.js", "application/javascript"},
    };
    // Together with the lookup of each path below, this makes a newly embedded file fail the test
    // until its type is listed here.
    ASSERT_EQ(expected.size(), kelvaran::assets::embeddedAssets.size());
    for (const auto& asset : kelvaran::assets::embeddedAssets) {
        const std::string path(asset.path);
        // Stops with the path in the message before at() could throw for a missing key.
        ASSERT_TRUE(expected.contains(path)) << path;
        EXPECT_EQ(assetMediaType(path), expected.at(path)) << path;
    }
}

TEST(AssetMediaType, CandidatesFromTheFirstDotOnAndTheFallback) {
    // Slashes do not end a candidate: "dir.v1/style.css" offers "v1/style.css", which is unknown,
    // and then "css", which decides. "trailing." offers just an empty text, and "README" offers
    // nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"FONTS/X.WOFF2", "application/font-woff2"},   // lower-cased before the lookup
        {"a.js.css", "text/css"},                       // "js.css" is no extension, "css" is
        {"a.woff2.x", "application/octet-stream"},      // only the texts after a dot count whole
        {"dir.js/file", "application/octet-stream"},    // "js/file" is no extension
        {"dir.v1/style.css", "text/css"},
        {"README", "application/octet-stream"},
        {"", "application/octet-stream"},
        {"trailing.", "application/octet-stream"},
        {".js", "application/javascript"},
    };
    for (const auto& [path, mediaType] : cases) EXPECT_EQ(assetMediaType(path), mediaType) << path;
}
