#include "lib/http/h2_handler_admission.hpp"

#include <utility>

namespace kelvaran::http {

bool HandlerAdmission::admit() {
    if (running_.size() < h2MaxHandlers) {
        strikes_ = 0;
        return true;
    }
    if (2 * runningGone_ >= running_.size() && ++strikes_ >= strikesForCalm) calm_ = true;
    return false;
}

void HandlerAdmission::started(std::shared_ptr<Stream> stream) {
    const std::int32_t id = stream->id;
    running_.emplace(id, std::move(stream));
}

void HandlerAdmission::streamClosed(const std::shared_ptr<Stream>& stream) {
    if (!stream->state.is(StreamState::Phase::Handling)) return;
    stream->gone = true;
    ++runningGone_;
    toCancel_.push_back(stream);
}

void HandlerAdmission::cancelGone() {
    for (auto& stream : std::exchange(toCancel_, {})) cancel(*stream);
}

void HandlerAdmission::cancelAll() {
    std::vector<std::shared_ptr<Stream>> running;
    running.reserve(running_.size());
    for (const auto& [id, stream] : running_) running.push_back(stream);
    for (auto& stream : running) cancel(*stream);
}

void HandlerAdmission::ended(const Stream& stream) {
    running_.erase(stream.id);
    if (stream.gone) --runningGone_;
}

void HandlerAdmission::cancel(Stream& stream) {
    if (stream.cancelled) return;
    stream.cancelled = true;
    stream.cancel.emit(boost::asio::cancellation_type::terminal);
}

}  // namespace kelvaran::http
