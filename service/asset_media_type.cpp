/*
 * Chooses a media type by trying ever shorter endings of the lower-cased path against a fixed
 * table.
 */
#include "service/asset_media_type.hpp"

#include <array>
#include <string>
#include <utility>

namespace kelvaran::service {

namespace {

// Lower-case extension, without its dot, to media type.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> extensionTable{{
    {"css", "text/css"},
    {"eot", "application/vnd.ms-fontobject"},
    {"js", "application/javascript"},
    {"otf", "application/x-font-otf"},
    {"svg", "image/svg+xml"},
    {"ttf", "application/x-font-ttf"},
    {"woff", "application/font-woff"},
    {"woff2", "application/font-woff2"},
}};

constexpr std::string_view fallbackMediaType = "application/octet-stream";

// The pointer leads into the constexpr table, so it stays valid for the whole run; null means an
// unknown extension.
const std::string_view* findExtension(std::string_view extension) {
    for (const auto& [known, mediaType] : extensionTable) {
        if (known == extension) return &mediaType;
    }
    return nullptr;
}

}  // namespace

std::string_view assetMediaType(std::string_view path) {
    std::string lower(path);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // Endings are cut as views without copying; the returned view refers to the table, never to
    // this local text.
    const std::string_view text = lower;
    // For "v1.2/x.css" this tries "2/x.css", then "css"; a path without a dot skips the loop.
    for (auto dot = text.find('.'); dot != std::string_view::npos; dot = text.find('.', dot + 1)) {
        if (const std::string_view* mediaType = findExtension(text.substr(dot + 1))) return *mediaType;
    }
    return fallbackMediaType;
}

}  // namespace kelvaran::service
