#pragma once
// The `serve` command: start-up of the service.

#include "service/config.hpp"

#include <string_view>

namespace kelvaran::service {

// Turns `config` into a running service; returns never. A failure on the way is printed with the
// program name in front (see exitWithFailure) and ends the process with status 1.
[[noreturn]] void serveCommand(const Config& config, std::string_view programName);

}  // namespace kelvaran::service
