// The ODBC headers of the driver manager, and the checks that our own value
// types can be handed to it unchanged.
#pragma once
#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <type_traits>

#include "foundation/ctqutils/tqtypes.h"
#include "foundation/tqserverutil/tqvalue.h"

// Length and indicator cells of field descriptions are passed to ODBC as they are.
static_assert(std::is_same_v<TQLen, SQLLEN>, "TQLen must be the SQLLEN of the driver manager");
static_assert(TQ_NULL_DATA == SQL_NULL_DATA && TQ_NTS == SQL_NTS);

// Date, time and timestamp buffers are bound without conversion.
static_assert(sizeof(TQDate) == sizeof(DATE_STRUCT) && offsetof(TQDate, day) == offsetof(DATE_STRUCT, day));
static_assert(sizeof(TQTime) == sizeof(TIME_STRUCT) && offsetof(TQTime, second) == offsetof(TIME_STRUCT, second));
static_assert(sizeof(TQTimestamp) == sizeof(TIMESTAMP_STRUCT) &&
              offsetof(TQTimestamp, minute) == offsetof(TIMESTAMP_STRUCT, minute) &&
              offsetof(TQTimestamp, fraction) == offsetof(TIMESTAMP_STRUCT, fraction));

inline bool OdbcOk(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }
