#pragma once
// The levelled line logger. Every message becomes one line, written with a single write(2) so
// that lines of concurrent threads never mix:
//   "[" level ("#" source, when there is a source) "] " message (" @(" location ")", when given) "\n"
// There is no timestamp and no level filter: every message is written.

#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace kelvaran::log {

enum class Level { Debug, Info, Warn, Error };

// A standard level, or a level known by its own name.
using LevelName = std::variant<Level, std::string>;

struct Message {
    LevelName level = Level::Info;
    std::string source;    // empty: none
    std::string text;
    std::string location;  // empty: none
};

// The line of a message, line end included.
std::string formatLine(const Message& message);

// Where messages go. A log function may be called from any thread at once.
using LogFunction = std::function<void(const Message&)>;

// Writes `bytes` to the file descriptor in one write(2) (more only if the kernel takes part of
// it); failures are ignored, as a logger has nowhere to report them.
void writeAll(int fd, std::string_view bytes);

// A log function that writes each message as one line to the file descriptor.
LogFunction fdLogFunction(int fd);
LogFunction stdoutLogFunction();
LogFunction stderrLogFunction();

// A logging context: the log function that messages of a piece of work go to.
class Logger {
public:
    explicit Logger(LogFunction function) : function_(std::move(function)) {}

    void log(LevelName level, std::string_view text, std::string_view source = {},
             std::string_view location = {}) const;
    void debug(std::string_view text, std::string_view source = {}) const {
        log(Level::Debug, text, source);
    }
    void info(std::string_view text, std::string_view source = {}) const {
        log(Level::Info, text, source);
    }
    void warn(std::string_view text, std::string_view source = {}) const {
        log(Level::Warn, text, source);
    }
    void error(std::string_view text, std::string_view source = {}) const {
        log(Level::Error, text, source);
    }

    const LogFunction& function() const { return function_; }

private:
    LogFunction function_;
};

}  // namespace kelvaran::log
