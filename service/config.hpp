#pragma once
// The settings of `serve`, read from the command line once and never changed.

#include <string>

namespace kelvaran::service {

// The PostgreSQL settings: the client library's connection string exactly as given.
struct DBPostgres {
    std::string pgString;

    bool operator==(const DBPostgres&) const = default;
};

struct Config {
    std::string cfgAddr;  // the listen address as written; read into an Addr at start-up
    DBPostgres cfgDB;
    bool cfgQuiet = false;
    std::string cfgStore;  // the path of the SQLite store file

    bool operator==(const Config&) const = default;
};

}  // namespace kelvaran::service
