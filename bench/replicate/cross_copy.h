// The plain copy loop between two data sources (the reference of the
// SQLite to PostgreSQL figures).
#pragma once
#include <string>

#include "bench/odbc_copy/bench_env.h"

namespace bench {

long CrossCopy(SQLHDBC from, SQLHDBC to, const std::string& table);

}  // namespace bench
