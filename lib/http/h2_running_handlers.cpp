/*
 * Holds each running handler's stream by id until `ended`; `streamClosed` only queues a
 * cancellation, which `cancelGone` emits later.
 */
#include "lib/http/h2_running_handlers.hpp"

#include <utility>

namespace kelvaran::http {

void RunningHandlers::started(std::shared_ptr<Stream> stream) {
    const std::int32_t id = stream->id;
    running_.emplace(id, std::move(stream));
}

void RunningHandlers::streamClosed(const std::shared_ptr<Stream>& stream) {
    // Must be asked before the state moves to Closed, or the running handler goes unnoticed.
    if (!stream->state.is(StreamState::Phase::Handling)) return;
    stream->closedEarly = true;
    ++closedEarly_;
    toCancel_.push_back(stream);
}

void RunningHandlers::cancelGone() {
    // The queue is emptied before the first emit, so additions made meanwhile wait for the next
    // call.
    for (auto& stream : std::exchange(toCancel_, {})) cancel(*stream);
}

void RunningHandlers::cancelAll() {
    // Walks a copy, so that an `ended` reached during an emit cannot invalidate the iteration.
    std::vector<std::shared_ptr<Stream>> running;
    running.reserve(running_.size());
    for (const auto& [id, stream] : running_) running.push_back(stream);
    for (auto& stream : running) cancel(*stream);
}

void RunningHandlers::ended(const Stream& stream) {
    running_.erase(stream.id);
    if (stream.closedEarly) --closedEarly_;
}

void RunningHandlers::cancel(Stream& stream) {
    if (stream.dropAnswer) return;
    stream.dropAnswer = true;
    stream.cancel.emit(boost::asio::cancellation_type::terminal);
}

}  // namespace kelvaran::http
