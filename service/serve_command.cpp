#include "service/serve_command.hpp"

#include "lib/log/log.hpp"
#include "lib/pg/sql_error.hpp"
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
    std::expected<Addr, std::string> addr = listenAddr(config.cfgAddr);
    if (!addr) throw UserError(addr.error());
    installSignalHandling();
    // 2, 3. The PostgreSQL pool, with one connection opened and checked; it stays idle there.
    reports::DBPool db = reports::newDBPool(config.cfgDB.pgString);
    // 4. The report store, its table created or migrated. Its statement log goes to standard
    // output, unless --quiet asks for nothing there.
    log::LogFunction statementLog =
        config.cfgQuiet ? log::LogFunction([](const log::Message&) {}) : log::stdoutLogFunction();
    reports::StorePool store = reports::openReportStore(config.cfgStore, std::move(statementLog));
    // 5. The handlers' environment.
    Env env{std::move(db), std::move(store)};
    // 6. Serve.
    runServer(env, *addr);
}

}  // namespace

void serveCommand(const Config& config, std::string_view programName) {
    try {
        startService(config);
    } catch (const pg::SqlError& failure) {
        exitWithFailure(programName, pg::sqlErrorDebugText(failure));
    } catch (const std::exception& failure) {
        exitWithFailure(programName, failure.what());
    }
}

}  // namespace kelvaran::service
