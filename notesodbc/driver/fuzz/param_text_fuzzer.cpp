// Fuzz target: a character parameter value under an SQL type, precision and
// scale (the first three bytes) through the conversion. Whatever the text, it
// is refused or converted; a converted number reads back as the number the
// text gave, a converted integer lies in its type's range, and a converted
// date, time or timestamp passes its own check.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "notesodbc/driver/parameter_values.h"
#include "notesodbc/engine/values.h"

namespace {

using namespace tqnsql;

const SQLSMALLINT kTypes[] = {SQL_CHAR,  SQL_VARCHAR, SQL_LONGVARCHAR, SQL_NUMERIC, SQL_DECIMAL,
                              SQL_INTEGER, SQL_SMALLINT, SQL_FLOAT,     SQL_REAL,    SQL_DOUBLE,
                              SQL_DATE,  SQL_TIME,    SQL_TIMESTAMP,   SQL_BINARY};

void Check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  ParamInput p;
  p.cType = SQL_C_CHAR;
  p.sqlType = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
  p.precision = SQLSMALLINT(data[1] % 40);
  p.scale = SQLSMALLINT(data[2] % 20);
  std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
  SQLLEN length = SQLLEN(text.size());
  p.value = text.c_str();
  p.indicator = &length;
  ParamValue out;
  unsigned message = 0;
  if (ParamToText(p, &out, &message) != 0) {
    Check(message != 0);
    return 0;
  }
  Check(!out.null);
  std::string in = text;
  switch (p.sqlType) {
    case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE: {
      double a = 0, b = 0;
      Check(ParseFloatText(in.c_str(), &a) == 1 && ParseFloatText(out.text.c_str(), &b) == 1 && a == b);
      break;
    }
    case SQL_INTEGER: case SQL_SMALLINT: {
      TQLong v = 0;
      Check(ParseIntText(out.text.c_str(), &v) == kInteger);
      if (p.sqlType == SQL_SMALLINT) Check(v >= -32768 && v <= 32767);
      break;
    }
    case SQL_NUMERIC: case SQL_DECIMAL: {
      int digits = 0, scale = 0;
      Check(CountNumberDigits(out.text.c_str(), &digits, &scale) == 1 && scale <= p.scale && digits <= p.precision);
      break;
    }
    case SQL_DATE: Check(IsDateText(out.text)); break;
    case SQL_TIME: Check(IsTimeText(out.text)); break;
    case SQL_TIMESTAMP: Check(IsTimestampText(out.text)); break;
    default: Check(out.text == in); break;
  }
  return 0;
}
