#include "service/startup_failure.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace kelvaran::service {

void exitWithFailure(std::string_view programName, std::string_view text) {
    std::cout.flush();
    std::fflush(stdout);
    std::string line = std::string(programName) + ": " + std::string(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    // Threads of pools or servers may be running: end without running static destructors.
    std::_Exit(1);
}

}  // namespace kelvaran::service
