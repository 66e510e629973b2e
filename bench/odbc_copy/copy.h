// The two copy loops of the benchmark: each copies bench_src into its own
// destination table and returns the rows copied (throws on an error).
#pragma once
#include "bench/odbc_copy/bench_env.h"

namespace bench {

// The select of the source and the insert of the destination, as one text each.
struct CopyStatements {
  std::string select;
  std::string insert;
};

// bench_src to bench_dst_plain with unquoted names.
CopyStatements PlainStatements();

// The reference loop on the connection, running the given statements.
long PlainCopy(SQLHDBC dbc, const CopyStatements& statements = PlainStatements());
// The copy through the driver on a connection of its own; seconds receives
// the time from preparing its statements to the last row, as the plain loop
// is timed on a connection already open.
long DriverCopy(const std::string& dsn, double& seconds);

// The texts the driver writes for its copy, with the insert aimed at
// bench_dst_plain, so that the reference loop runs the same statements.
CopyStatements DriverStatements(const std::string& dsn);

}  // namespace bench
