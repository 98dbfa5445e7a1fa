/*
 * Turns form text into parameters, appended to a ParamList in the order they are found.
 * addFormBody picks the parser by media type and, for multipart, reads the boundary from the same
 * Content-Type value. addUrlencoded passes its pieces on still encoded, through addEncoded, while
 * addMultipart passes a part's content as it stands, through add. headerParameter serves both the
 * Content-Type value and each part's Content-Disposition line.
 */
#include "lib/http/form.hpp"

#include "lib/http/ignore_case.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace kelvaran::http {

namespace {

// std::tolower is undefined for negative values other than EOF, which a plain char above 0x7f can
// be, hence the cast to unsigned char.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The media type of a "Content-Type" value (lower-cased, without parameters) and the value of
// one of its parameters.
std::string mediaType(std::string_view contentType) {
    std::string type(trim(contentType.substr(0, contentType.find(';'))));
    std::transform(type.begin(), type.end(), type.begin(), lower);
    return type;
}

// Reads `name=value` parameters after the first ";" of a header value; quoted values may hold
// ";" and backslash escapes. The wanted one's value goes to `parsed`; false when there is none.
bool headerParameter(std::string_view value, std::string_view wanted, std::string& parsed) {
    std::size_t i = value.find(';');
    while (i != std::string_view::npos && i < value.size()) {
        ++i;  // past ';'
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
        std::size_t eq = value.find('=', i);
        std::size_t semi = value.find(';', i);
        // A piece without "=" before its ";" is no parameter and is skipped; when no ";" follows
        // either, `i` becomes npos and the loop ends.
        if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
            i = semi;
            continue;
        }
        std::string_view name = trim(value.substr(i, eq - i));
        std::size_t j = eq + 1;
        // `parsed` is filled for every parameter passed on the way, so after a false return it may
        // hold another one's value.
        parsed.clear();
        if (j < value.size() && value[j] == '"') {
            ++j;
            while (j < value.size() && value[j] != '"') {
                if (value[j] == '\\' && j + 1 < value.size()) ++j;
                parsed += value[j++];
            }
            if (j < value.size()) ++j;  // closing quote
            // The ";" found earlier may lie inside the quotes, so it is looked for again after
            // them: in `name="a;b"; x=1` the search must go on at `; x`, not at `;b`.
            semi = value.find(';', j);
        } else {
            parsed = trim(value.substr(j, semi == std::string_view::npos ? semi : semi - j));
        }
        if (equalsIgnoreCase(name, wanted)) return true;
        i = semi;
    }
    return false;
}

}  // namespace

void addUrlencoded(ParamList& params, std::string_view text) {
    params.reserve(text.size() + 16);
    while (!text.empty()) {
        std::size_t amp = text.find('&');
        // With no "&" left, `amp` is npos and the piece is the whole rest, so the last field needs
        // no case of its own.
        std::string_view piece = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (piece.empty()) continue;
        std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos) {
            params.addEncoded(piece, "");
        } else {
            params.addEncoded(piece.substr(0, eq), piece.substr(eq + 1));
        }
    }
}

void addMultipart(ParamList& params, std::string_view body, std::string_view boundary) {
    if (boundary.empty()) return;
    const std::string delimiter = "--" + std::string(boundary);
    // The line break before a delimiter belongs to the delimiter, not to the content. The first
    // delimiter is searched for without it, as it may open the body.
    const std::string innerDelimiter = "\r\n" + delimiter;

    std::size_t pos = body.find(delimiter);
    if (pos == std::string_view::npos) return;
    params.reserve(body.size() + 16);
    pos += delimiter.size();
    std::string name, scratch;  // reused for every part
    for (;;) {
        // `pos` stands just past a delimiter here: "--" means the end, otherwise the rest of the
        // line is skipped and the part's headers follow.
        if (body.substr(pos, 2) == "--") break;  // the closing delimiter
        std::size_t lineEnd = body.find("\r\n", pos);
        if (lineEnd == std::string_view::npos) break;
        std::size_t headersEnd = body.find("\r\n\r\n", lineEnd);
        if (headersEnd == std::string_view::npos) break;
        // The part's headers; only Content-Disposition matters.
        bool named = false;
        bool isFile = false;
        std::string_view headers = body.substr(lineEnd + 2, headersEnd - lineEnd - 2);
        // For a part without headers both positions are equal, so the length above wraps around
        // from 0 - 2 and the view would run on into the content; it is emptied here.
        if (headersEnd == lineEnd) headers = {};
        while (!headers.empty()) {
            std::size_t end = headers.find("\r\n");
            std::string_view line = headers.substr(0, end);
            headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 2);
            std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            if (!equalsIgnoreCase(trim(line.substr(0, colon)), "content-disposition")) continue;
            std::string_view value = line.substr(colon + 1);
            named = headerParameter(value, "name", name);
            isFile = headerParameter(value, "filename", scratch);
        }
        std::size_t contentStart = headersEnd + 4;
        std::size_t contentEnd = body.find(innerDelimiter, contentStart);
        // A part that no delimiter follows is dropped, and the parts added before it stay.
        if (contentEnd == std::string_view::npos) break;
        if (named && !isFile) params.add(name, body.substr(contentStart, contentEnd - contentStart));
        pos = contentEnd + innerDelimiter.size();
    }
}

void addFormBody(ParamList& params, std::string_view contentType, std::string_view body) {
    std::string type = mediaType(contentType);
    if (type == "application/x-www-form-urlencoded") {
        addUrlencoded(params, body);
    } else if (type == "multipart/form-data") {
        std::string boundary;
        if (headerParameter(contentType, "boundary", boundary)) addMultipart(params, body, boundary);
    }
}

}  // namespace kelvaran::http
