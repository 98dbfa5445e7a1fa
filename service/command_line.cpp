/*
 * Describes the command line to the parser and turns what was parsed into a Request. The same key
 * constants name the options in configParser and look them up in requestFrom, so the two cannot
 * drift apart.
 */
#include "service/command_line.hpp"

namespace kelvaran::service {

namespace {
constexpr const char* listenKey = "listen";
constexpr const char* pgKey = "pg";
constexpr const char* quietKey = "quiet";
// Both the name shown for the positional argument and the key its value is read by.
constexpr const char* storeKey = "DB_FILE";
}  // namespace

cli::ParserInfo programInfo() {
    return cli::ParserInfo{
        .header = "Kelvaran SQL business intelligence",
        .failureExitCode = 1,
        .intersperse = true,
        .parser = {.commands = {
                       {.name = "serve", .description = "Serves kelvaran web interface.", .parser = configParser()},
                       {.name = "version", .description = "Prints kelvaran version.", .parser = {}},
                   }},
    };
}

cli::ParserPrefs parserPrefs() { return {.showHelpOnError = true, .columns = 120, .backtrack = true}; }

cli::Parser configParser() {
    return {.items = {
                cli::Option{.shortName = 'l',
                            .longName = listenKey,
                            .valueName = "ADDR",
                            .defaultValue = "127.0.0.1:8888",
                            .help = "Address/port to listen on."},
                cli::Option{.longName = pgKey, .valueName = "PQ_STR", .help = "PostgreSQL connection string."},
                cli::Option{.shortName = 'q', .longName = quietKey, .help = "Don't print to stdout."},
                cli::Argument{.valueName = storeKey, .help = "Database file."},
            }};
}

Request requestFrom(const cli::Parsed& parsed) {
    // Whatever is not "version" is taken as serve, so a new command in programInfo needs its own
    // branch here before the options are read. An empty command list makes at() throw
    // std::out_of_range.
    if (parsed.commands.at(0) == "version") return VersionRequest{};
    return ServeRequest{Config{
        .cfgAddr = parsed.value(listenKey),
        .cfgDB = DBPostgres{.pgString = parsed.value(pgKey)},
        .cfgQuiet = parsed.given(quietKey),
        .cfgStore = parsed.value(storeKey),
    }};
}

}  // namespace kelvaran::service
