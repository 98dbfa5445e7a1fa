#pragma once
// Request parameters from their outside forms: query strings, urlencoded and multipart bodies.

#include "lib/http/handler.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace kelvaran::http {

// Percent-decodes a query or form component: "+" is a space, "%XY" a byte; a "%" not followed by
// two hexadecimal digits stays as it is.
std::string formDecode(std::string_view text);

// The fields of "a=1&b=2" (a query string or an application/x-www-form-urlencoded body), in
// order; a field without "=" has the empty value; empty pieces are skipped.
std::vector<Param> parseUrlencoded(std::string_view text);

// The fields of a multipart/form-data body with the given boundary, in order. Parts without a
// name are skipped; a malformed body yields the fields read before the fault.
std::vector<Param> parseMultipart(std::string_view body, std::string_view boundary);

// The form fields of a body by its "Content-Type" (urlencoded or multipart/form-data); any other
// type has none.
std::vector<Param> parseFormBody(std::string_view contentType, std::string_view body);

}  // namespace kelvaran::http
