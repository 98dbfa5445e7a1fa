#pragma once
// The framing of an HTTP/1.1 request head, checked before its body is read: where the server and
// a proxy in front of it could read one byte stream as different requests, or where the host that
// the request names is unclear, the request is refused and the connection closed.

#include <boost/beast/http/fields.hpp>

namespace kelvaran::http {

// The status that the head is refused with, or 0 when its framing is sound:
// - 400: no "Host" in an HTTP/1.1 request, more than one "Host" in any request, or a
//   "Transfer-Encoding" whose last coding is not "chunked" (also "chunked" given twice);
// - 501: a "Transfer-Encoding" with a coding other than "chunked" before the last "chunked"
//   (such as "gzip, chunked"): this server decodes no other coding.
// The codings of several "Transfer-Encoding" fields are read as one list, in order. `version` is
// the request's (10 or 11).
unsigned framingFault(const boost::beast::http::fields& head, unsigned version);

}  // namespace kelvaran::http
