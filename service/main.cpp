/*
 * Parses the command line into a request and runs the one command it holds, with the program name
 * passed along for messages.
 */
#include "lib/cli/exec.hpp"
#include "service/command_line.hpp"
#include "service/serve_command.hpp"
#include "service/version.hpp"

#include <variant>

using namespace kelvaran;

int main(int argc, char** argv) {
    std::string programName = cli::programNameFrom(argc > 0 ? argv[0] : "kelvaran");
    cli::Parsed parsed =
        cli::execParser(service::parserPrefs(), service::programInfo(), programName, cli::argumentsOf(argc, argv));
    service::Request request = service::requestFrom(parsed);
    if (const auto* serve = std::get_if<service::ServeRequest>(&request))
        service::serveCommand(serve->config, programName);
    // Reached only for a VersionRequest, because serveCommand never returns.
    service::printVersion(programName);
    return 0;
}
