#pragma once
// Request parameters from their outside forms: query strings, urlencoded and multipart bodies.
// Every name and value is text: bytes that are not UTF-8 become U+FFFD (see params.hpp).

#include "lib/http/params.hpp"

#include <string_view>

namespace kelvaran::http {

// Appends the fields of "a=1&b=2" (a query string or an application/x-www-form-urlencoded body),
// in order; a field without "=" has the empty value; empty pieces are skipped.
void addUrlencoded(ParamList& params, std::string_view text);

// Appends the fields of a multipart/form-data body with the given boundary, in order. Parts
// without a name, and files, are skipped; a malformed body yields the fields read before the fault.
void addMultipart(ParamList& params, std::string_view body, std::string_view boundary);

// Appends the form fields of a body by its "Content-Type" (urlencoded or multipart/form-data);
// any other type has none.
void addFormBody(ParamList& params, std::string_view contentType, std::string_view body);

}  // namespace kelvaran::http
