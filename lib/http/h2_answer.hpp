#pragma once
// An answer as it goes out on an HTTP/2 stream: its header fields, and its body handed to the
// session as the client's flow-control window allows.

#include "lib/http/router.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct nghttp2_session;

namespace kelvaran::http {

// ":status" first, then the fields of `forEachAnswerHeader` with their names in lower case (as
// HTTP/2 requires), without those that belong to one HTTP/1.1 connection ("Connection",
// "Keep-Alive", "Proxy-Connection", "Transfer-Encoding", "Upgrade": a client takes an answer with
// any of them for malformed) and without a name left empty once cleaned.
std::vector<std::pair<std::string, std::string>> h2AnswerFields(const Answer& answer);

// An answer on its way out, and how much of its body the session has taken.
struct OutgoingAnswer {
    Answer answer;
    std::size_t sent = 0;
};

// Submits `out` on stream `id`, its body too unless `headOnly` (the answer to HEAD) or empty.
// `out` must stay where it is until the stream closes: the session reads the body from it.
// Returns what nghttp2_submit_response returned (0 when submitted).
int submitAnswer(nghttp2_session* session, std::int32_t id, OutgoingAnswer& out, bool headOnly);

}  // namespace kelvaran::http
