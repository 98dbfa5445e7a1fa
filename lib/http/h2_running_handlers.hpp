#pragma once
// The request handlers running on one HTTP/2 connection, and the cancellation of those whose
// client has gone.
//
// A handler runs from its request being whole until its coroutine has ended. When its stream
// closes first (the client reset it), or the connection ends, no one waits for its answer any more:
// terminal cancellation is emitted through the slot its coroutine was started with, and its answer
// is dropped. A handler whose route must finish its work whatever the client does was started with
// no slot: the cancellation reaches nothing and it runs to its end, its answer dropped all the same.

#include "lib/http/h2_stream.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kelvaran::http {

class RunningHandlers {
public:
    // The handler of `stream` starts.
    void started(std::shared_ptr<Stream> stream);
    // The session closed `stream` (the client reset it, or its answer is out). If its handler is
    // still running, the client has gone: its answer is to be dropped and the handler cancelled by
    // `cancelGone` (one with no slot runs on), and it counts until it ends.
    void streamClosed(const std::shared_ptr<Stream>& stream);
    // Emits terminal cancellation to the handlers whose stream closed since the last call. Called
    // on the connection's strand, never from inside a session call: the slot handlers of Asio's
    // operations only post their completion, but a handler may bind slot handlers of its own, and
    // those must not find the session in use (so they may call back into the connection only by
    // posting).
    void cancelGone();
    // The connection is ending: every running handler is cancelled (one with no slot runs on);
    // none will be answered.
    void cancelAll();
    // The handler of `stream` has ended.
    void ended(const Stream& stream);

    std::size_t count() const { return running_.size(); }
    // Of those, the ones whose stream closed before their answer.
    std::size_t closedEarly() const { return closedEarly_; }
    bool any() const { return !running_.empty(); }

private:
    std::unordered_map<std::int32_t, std::shared_ptr<Stream>> running_;
    std::size_t closedEarly_ = 0;
    std::vector<std::shared_ptr<Stream>> toCancel_;  // closed since `cancelGone` last ran

    static void cancel(Stream& stream);
};

}  // namespace kelvaran::http
