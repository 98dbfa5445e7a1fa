#include "lib/cli/exec.hpp"

#include "lib/cli/help.hpp"

#include <cstdio>
#include <cstdlib>

namespace kelvaran::cli {

std::string programNameFrom(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::vector<std::string> argumentsOf(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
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
