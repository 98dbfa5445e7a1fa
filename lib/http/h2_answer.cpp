/*
 * Sends an answer over HTTP/2 through nghttp2. submitAnswer turns the answer into header fields
 * and queues them with a pointer to the OutgoingAnswer; the library later calls readBody to pull
 * the body piece by piece, with `sent` keeping the place between calls. The OutgoingAnswer must
 * therefore stay at its address, its body unchanged, until the stream is done with it.
 */
#include "lib/http/h2_answer.hpp"

#include "lib/http/answer_writer.hpp"

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

namespace kelvaran::http {

namespace {

// HTTP/2 forbids these fields, since it manages the connection itself. The comparison is exact, so
// the name must already be in lower case.
bool connectionSpecific(std::string_view lowerName) {
    return lowerName == "connection" || lowerName == "keep-alive" || lowerName == "proxy-connection" ||
           lowerName == "transfer-encoding" || lowerName == "upgrade";
}

std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The result only points into both strings, which must outlive it. The casts are there because
// nghttp2_nv has non-const pointers.
nghttp2_nv field(const std::string& name, const std::string& value) {
    return nghttp2_nv{reinterpret_cast<uint8_t*>(const_cast<char*>(name.data())),
                      reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
                      NGHTTP2_NV_FLAG_NONE};
}

ssize_t readBody(nghttp2_session*, int32_t, uint8_t* buffer, size_t length, uint32_t* flags,
                 nghttp2_data_source* source, void*) {
    auto* out = static_cast<OutgoingAnswer*>(source->ptr);
    std::string_view rest = out->answer.bodyView().substr(out->sent);
    std::size_t n = std::min(length, rest.size());
    std::copy_n(rest.data(), n, buffer);
    out->sent += n;
    // The end is flagged together with the last bytes: for a body of 20000 and a `length` of
    // 16384, the first call copies 16384 and the second 3616 with the flag.
    if (out->sent == out->answer.bodyView().size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> h2AnswerFields(const Answer& answer) {
    std::vector<std::pair<std::string, std::string>> fields;
    // The four extra places are for ":status" and the three fields that forEachAnswerHeader adds
    // itself.
    fields.reserve(answer.headers.size() + 4);
    char number[24];
    auto end = std::to_chars(number, number + sizeof number, answer.status).ptr;
    fields.emplace_back(":status", std::string(number, end));
    forEachAnswerHeader(answer, [&](std::string_view name, std::string_view value) {
        std::string lower = lowerCase(name);
        if (lower.empty() || connectionSpecific(lower)) return;
        fields.emplace_back(std::move(lower), std::string(value));
    });
    return fields;
}

int submitAnswer(nghttp2_session* session, std::int32_t id, OutgoingAnswer& out, bool headOnly) {
    // The library copies the fields before this returns.
    const auto fields = h2AnswerFields(out.answer);
    std::vector<nghttp2_nv> nv;
    nv.reserve(fields.size());
    for (const auto& [name, value] : fields) nv.push_back(field(name, value));
    nghttp2_data_provider body{};
    body.source.ptr = &out;
    body.read_callback = readBody;
    // Without a body provider the header frame itself ends the stream, so readBody is not called
    // for HEAD or an empty body.
    const bool withBody = !headOnly && !out.answer.bodyView().empty();
    return nghttp2_submit_response(session, id, nv.data(), nv.size(), withBody ? &body : nullptr);
}

}  // namespace kelvaran::http
