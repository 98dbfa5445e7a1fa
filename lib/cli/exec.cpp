/*
 * Connects the parser to the process: it takes the words from argv, parses them and writes results
 * to standard output. writeOutput and execParser return only on success; otherwise they print to
 * standard error and exit with the program's failureExitCode, so callers have no error to handle.
 */
#include "lib/cli/exec.hpp"

#include "lib/cli/help.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kelvaran::cli {

std::string programNameFrom(std::string_view path) {
    // Without a slash the whole path is the name.
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::vector<std::string> argumentsOf(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

void writeOutput(const ParserInfo& info, std::string_view programName, std::string_view text) {
    // Written straight to the descriptor, so the failure shows here and not in a buffer that the
    // end of the process flushes without a word.
    while (!text.empty()) {
        // write may accept only part of the text; the loop goes on with the rest.
        ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        // A signal interrupted the call before anything was written, so it is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too, or the loop could repeat without progress.
        if (n <= 0) {
            std::string line = std::string(programName) + ": standard output: " +
                               (n < 0 ? std::strerror(errno) : "nothing written") + "\n";
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
            std::exit(info.failureExitCode);
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

Parsed execParser(const ParserPrefs& prefs, const ParserInfo& info, std::string_view programName,
                  const std::vector<std::string>& args) {
    auto parsed = parseArgs(prefs, info, args);
    if (parsed) return std::move(*parsed);
    std::string screen = renderFailure(prefs, info, programName, parsed.error());
    std::fwrite(screen.data(), 1, screen.size(), stderr);
    std::fflush(stderr);
    std::exit(info.failureExitCode);
}

}  // namespace kelvaran::cli
