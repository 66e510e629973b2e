// The rows of the code tables and form tables (code_table_data.cpp), for the
// lookups in code_tables.cpp.
#pragma once

#include "drivers/exchange/tables/code_tables.h"

namespace tqexchange {

extern const CodeRow kMapiErrors[99], kPropTypes[30], kTypeNames[30], kInternalIds[8];
extern const FormFieldRow kContactForm[66], kTaskForm[27], kPostForm[3], kNoteForm[7];

}  // namespace tqexchange
