#pragma once
// Kelvaran's command line: the commands `serve` and `version` and the options of `serve`.

#include "lib/cli/parser.hpp"
#include "service/config.hpp"

#include <variant>

namespace kelvaran::service {

cli::ParserInfo programInfo();
cli::ParserPrefs parserPrefs();

// The options and the store file argument of `serve`.
cli::Parser configParser();

// What a parsed command line asks for.
struct ServeRequest {
    Config config;
};
struct VersionRequest {};
using Request = std::variant<ServeRequest, VersionRequest>;

Request requestFrom(const cli::Parsed& parsed);

}  // namespace kelvaran::service
