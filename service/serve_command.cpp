#include "service/serve_command.hpp"

#include "service/addr.hpp"
#include "service/env.hpp"
#include "service/interrupt.hpp"
#include "service/run_server.hpp"
#include "service/startup_failure.hpp"

#include <exception>
#include <stdexcept>

namespace kelvaran::service {

namespace {

[[noreturn]] void startService(const Config& config) {
    // 1. The listen address, before anything is touched.
    std::optional<Addr> addr = parseAddr(config.cfgAddr);
    if (!addr) throw UserError("--listen: Could not parse address");
    installSignalHandling();
    // 5. The handlers' environment.
    Env env;
    // 6. Serve.
    runServer(env, *addr);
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
