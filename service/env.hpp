#pragma once
// The handlers' environment: built once at start-up and never changed.

#include "reports/db_pool.hpp"
#include "reports/store.hpp"

namespace kelvaran::service {

struct Env {
    reports::DBPool envDB;        // the PostgreSQL connections on which reports run
    reports::StorePool envStore;  // the SQLite connections on the report store
};

}  // namespace kelvaran::service
