// The names of the ODBC data sources the driver manager knows, in its order.
#pragma once
#include <string>
#include <vector>

namespace riz {
std::vector<std::string> OdbcDataSourceNames();
}  // namespace riz
