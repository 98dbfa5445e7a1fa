/*
 * Looks up request headers and parameters, collects answer headers and turns exceptions into
 * handler failures. Parameters are parsed on the first lookup that no capture answers, then kept,
 * so later changes to the body or query go unseen.
 */
#include "lib/http/handler.hpp"

#include "lib/http/form.hpp"
#include "lib/http/ignore_case.hpp"
#include "lib/text/utf8.hpp"

#include <charconv>

namespace kelvaran::http {

// The view points into `headers` and is valid only while that entry is unchanged.
std::optional<std::string_view> Request::header(std::string_view name) const {
    for (const auto& h : headers) {
        if (equalsIgnoreCase(h.name, name)) return std::string_view(h.value);
    }
    return std::nullopt;
}

void Request::parseParams() const {
    if (paramsParsed_) return;
    // Set before parsing, so a lookup after a parse that threw does not add the same fields twice.
    paramsParsed_ = true;
    if (auto type = header("Content-Type")) addFormBody(params_, *type, body);
    addUrlencoded(params_, query);
}

std::optional<std::string_view> Request::param(std::string_view name) const {
    // Captures are named by their number.
    std::size_t index = 0;
    // With two captures, "1" gives the second one; "01", "1x" and "2" fall through to the named
    // parameters.
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), index);
    if (ec == std::errc() && end == name.data() + name.size() && !name.empty() &&
        (name.size() == 1 || name.front() != '0') && index < captures_.size()) {
        return std::string_view(captures_[index]);
    }
    parseParams();
    return params_.find(name);
}

void Request::setHeader(std::string name, std::string value) {
    for (auto& h : responseHeaders_) {
        if (equalsIgnoreCase(h.name, name)) {
            // The newest spelling of the name wins, while the header keeps its place in the list.
            h.name = std::move(name);
            h.value = std::move(value);
            return;
        }
    }
    responseHeaders_.push_back({std::move(name), std::move(value)});
}

void Request::setCaptures(std::vector<std::string> captures) {
    for (auto& capture : captures) capture = text::toValidUtf8(capture);
    captures_ = std::move(captures);
}

void rethrowAsFailure() {
    try {
        // Rethrows the current exception to sort it by type; with none being handled, this would
        // call std::terminate.
        throw;
    } catch (const HandlerFailure&) {
        throw;
    } catch (const std::exception& e) {
        throw HandlerFailure(e.what());
    }
}

std::string readParam(const Request& request, std::string_view name) {
    if (auto value = request.param(name)) return std::string(*value);
    raise("Param: " + std::string(name) + " not found!");
}

void log(LogLevel level, std::string_view message) {
    // Built on the first call and shared by later ones; the language makes that initialization
    // thread-safe.
    static const kelvaran::log::Logger requestLog(kelvaran::log::stderrLogFunction());
    requestLog.log(level, message);
}

}  // namespace kelvaran::http
