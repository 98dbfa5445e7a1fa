#include "service/version.hpp"

#include <array>
#include <cstdio>
#include <string>

namespace kelvaran::service {

namespace {
constexpr std::array<int, 4> versionNumbers{0, 1, 0, 0};
}

void printVersion() {
    std::string line = "Version ";
    for (std::size_t i = 0; i < versionNumbers.size(); ++i) {
        if (i > 0) line += '.';
        line += std::to_string(versionNumbers[i]);
    }
    line += '\n';
    std::fputs(line.c_str(), stdout);
}

}  // namespace kelvaran::service
