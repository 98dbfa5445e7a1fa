#pragma once
// The framing of an HTTP/1.1 request head, checked before its body is read: where the server and
// a proxy in front of it could read one byte stream as different requests, or where the host that
// the request names is unclear, the request is refused and the connection closed.

#include <boost/beast/http/fields.hpp>

namespace kelvaran::http {

// The status that the head is refused with, or 0 when its framing is sound:
// - 400: no "Host" in an HTTP/1.1 request, more than one "Host" in any request, a
//   "Transfer-Encoding" whose last coding is not "chunked" (also "chunked" given twice), or any
//   "Transfer-Encoding" in an HTTP/1.0 request: an HTTP/1.0 proxy in front reads such a body by
//   its length or to the end of the connection, and would take the chunks for requests;
// - 501: a "Transfer-Encoding" with a coding other than "chunked" before the last "chunked"
//   (such as "gzip, chunked"): this server decodes no other coding.
// The codings of several "Transfer-Encoding" fields are read as one list, in order. `version` is
// the request's (10 or 11). The lengths are the parser's to check: it refuses a "Content-Length"
// beside a "Transfer-Encoding" and two different lengths, and takes a length repeated alike as
// that one length.
unsigned framingFault(const boost::beast::http::fields& head, unsigned version);

}  // namespace kelvaran::http
