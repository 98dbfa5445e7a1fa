#pragma once
// The "Content-Type" of an embedded asset, chosen from its file name's extension.

#include <string_view>

namespace kelvaran::service {

// The media type of an asset path: the path is lower-cased, and the texts after each ".", from
// the first to the last (for "css/bootstrap.min.css": "min.css", then "css"), are looked up in
// the extension table; the first one found gives the type, "application/octet-stream" otherwise.
std::string_view assetMediaType(std::string_view path);

}  // namespace kelvaran::service
