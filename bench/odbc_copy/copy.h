// The two copy loops of the benchmark: each copies bench_src into its own
// destination table and returns the rows copied (throws on an error).
#pragma once
#include "bench/odbc_copy/bench_env.h"

namespace bench {

long PlainCopy(SQLHDBC dbc);
long DriverCopy(const std::string& dsn);

}  // namespace bench
