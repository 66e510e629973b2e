// Identifier quoting for the statements the driver writes.
#include "drivers/odbc/odbcsqltext.h"

// Builds the identifiers of SQL texts: column and table references end in QuoteIdentifier, except
// expressions, which pass as they are.
std::string QuoteIdentifier(const std::string& name, const std::string& quote) {
  if (quote.empty()) return name;
  std::string out = quote;
  for (std::size_t i = 0; i < name.size();) {
    // With the quote " the name a"b becomes "a""b"; the scan steps over a whole quote at a time.
    if (name.compare(i, quote.size(), quote) == 0) {
      out += quote;
      out += quote;
      i += quote.size();
    } else {
      out += name[i++];
    }
  }
  out += quote;
  return out;
}

bool IsExpressionName(const std::string& name) { return name.find_first_of("+-*/(){}\\^'") != std::string::npos; }

std::string ColumnReference(const std::string& name, const std::string& quote) {
  return IsExpressionName(name) ? name : QuoteIdentifier(name, quote);
}

std::string TableReference(const std::string& key, const std::string& quote) {
  // The split is at the first dot: a.b.c gives owner a and name b.c.
  std::size_t dot = key.find('.');
  if (dot == std::string::npos) return " " + QuoteIdentifier(key, quote) + " ";
  return " " + QuoteIdentifier(key.substr(0, dot), quote) + "." + QuoteIdentifier(key.substr(dot + 1), quote) + " ";
}
