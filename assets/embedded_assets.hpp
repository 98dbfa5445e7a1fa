#pragma once
// The static files that the pages load (stylesheets, fonts, scripts), compiled into the
// executable's read-only data and looked up by their path under "/assets/".

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

namespace kelvaran::assets {

struct EmbeddedAsset {
    std::string_view path;   // relative, without a leading "/", e.g. "css/style.css"
    std::string_view bytes;  // the file's exact content, in place in the executable
};

// The eleven embedded files, in table order.
extern const std::array<EmbeddedAsset, 11> embeddedAssets;

using AssetMap = std::map<std::string_view, std::string_view, std::less<>>;

// Path to bytes, built from embeddedAssets at its first use and kept for the life of the process.
const AssetMap& assetMap();

// The bytes of the file whose path equals `path` exactly (case-sensitive, nothing normalised),
// or nothing. The bytes are a view of the embedded data: nothing is copied.
std::optional<std::string_view> lookupAsset(std::string_view path);

}  // namespace kelvaran::assets
