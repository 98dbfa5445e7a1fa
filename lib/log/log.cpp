/*
 * Turns a message into one line of text and writes it to a file descriptor. A Logger passes each
 * message to the log function it holds; the functions made here build the whole line before the
 * first write. They share no state between calls except the descriptor.
 */
#include "lib/log/log.hpp"

#include <cerrno>
#include <unistd.h>

namespace kelvaran::log {

namespace {

std::string_view levelText(const LevelName& level) {
    if (const auto* name = std::get_if<std::string>(&level)) return *name;
    switch (std::get<Level>(level)) {
        case Level::Debug: return "Debug";
        case Level::Info: return "Info";
        case Level::Warn: return "Warn";
        case Level::Error: return "Error";
    }
    return "Info";
}

}  // namespace

std::string formatLine(const Message& message) {
    std::string line;
    line.reserve(message.text.size() + message.source.size() + message.location.size() + 16);
    line += '[';
    line += levelText(message.level);
    if (!message.source.empty()) {
        line += '#';
        line += message.source;
    }
    line += "] ";
    line += message.text;
    if (!message.location.empty()) {
        line += " @(";
        line += message.location;
        line += ')';
    }
    line += '\n';
    return line;
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            // A signal that came before any byte was written is no failure, so the same bytes are
            // tried again.
            if (errno == EINTR) continue;
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

LogFunction fdLogFunction(int fd) {
    // The descriptor is captured as a number and not closed here, so it must stay open while the
    // function is in use.
    return [fd](const Message& message) { writeAll(fd, formatLine(message)); };
}

LogFunction stdoutLogFunction() { return fdLogFunction(STDOUT_FILENO); }
LogFunction stderrLogFunction() { return fdLogFunction(STDERR_FILENO); }

void Logger::log(LevelName level, std::string_view text, std::string_view source,
                 std::string_view location) const {
    // Calling an empty std::function throws, so a Logger without one drops its messages.
    if (!function_) return;
    function_(Message{std::move(level), std::string(source), std::string(text),
                      std::string(location)});
}

}  // namespace kelvaran::log
