/*
 * Builds the version text from its numbers and prints it through the command line library, under
 * the same program description the parser uses.
 */
#include "service/version.hpp"

#include "lib/cli/exec.hpp"
#include "service/command_line.hpp"

#include <array>

namespace kelvaran::service {

namespace {
constexpr std::array<int, 4> versionNumbers{0, 1, 0, 0};
}

std::string versionLine() {
    std::string line = "Version ";
    for (std::size_t i = 0; i < versionNumbers.size(); ++i) {
        // The dot goes before every number but the first.
        if (i > 0) line += '.';
        line += std::to_string(versionNumbers[i]);
    }
    line += '\n';
    return line;
}

void printVersion(std::string_view programName) { cli::writeOutput(programInfo(), programName, versionLine()); }

}  // namespace kelvaran::service
