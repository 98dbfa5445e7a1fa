#pragma once
// The guard around each call into an nghttp2 session.

namespace kelvaran::http {

// Held while nghttp2 runs (inside `nghttp2_session_mem_recv` and `_mem_send`, which call our
// callbacks). Neither may be called again from a callback: the library is not reentrant. A
// callback submits what it has to send and wakes the writer instead. An entry from inside is not
// made (`entered` is false) and the caller reports the broken rule.
class SessionEntry {
public:
    explicit SessionEntry(bool& inside) : inside_(inside), entered_(!inside) { inside_ = true; }
    ~SessionEntry() {
        if (entered_) inside_ = false;
    }
    SessionEntry(const SessionEntry&) = delete;
    SessionEntry& operator=(const SessionEntry&) = delete;

    bool entered() const { return entered_; }

private:
    bool& inside_;
    const bool entered_;
};

}  // namespace kelvaran::http
