#include "service/serve_command.hpp"

#include "service/addr.hpp"
#include "service/startup_failure.hpp"

#include <exception>
#include <stdexcept>

namespace kelvaran::service {

namespace {

[[noreturn]] void startService(const Config& config) {
    std::optional<Addr> addr = parseAddr(config.cfgAddr);
    if (!addr) throw UserError("--listen: Could not parse address");
    throw std::runtime_error("serving is not built yet");
}

}  // namespace

void serveCommand(const Config& config, std::string_view programName) {
    try {
        startService(config);
    } catch (const std::exception& failure) {
        exitWithFailure(programName, failure.what());
    }
}

}  // namespace kelvaran::service
