// The ODBC data driver's classes, as the class factory creates them.
#pragma once
#include "drivers/odbc/odbcaccessdef.h"
#include "drivers/odbc/odbcdatabase.h"
#include "drivers/odbc/odbcrecordset.h"
#include "drivers/odbc/odbcsession.h"
#include "drivers/odbc/odbctable.h"
