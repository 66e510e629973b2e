// The pages' texts in the program's string table.
#include "rizorozo/repsheet/repmessages.h"

#include "platform/ui/stringtable.h"

namespace riz::repmsg {

// Adds the pages' message texts to the program's string table, so that a page can show a message
// by its id alone. It must run before the first such message is shown, which is why the mapping
// page calls it from its constructor.
void RegisterStrings() {
  static bool done = false;
  // Each new mapping page calls this again; the flag lasts for the whole run, so the texts are
  // added a single time.
  if (done) return;
  done = true;
  tqui::AppStrings().Add({
      {kNoSourceConnection,
       "There is no connection to Source data source. Make sure information specified in corresponding page is "
       "correct and the data source is accessible"},
      {kNoTargetConnection,
       "There is no connection to the Target data source. Make sure information specified in corresponding page is "
       "correct and the data source is accessible"},
      {kNoColumnMapping, "You did not specify Column Mapping between Source and Target columns"},
      {kNoOperation, "You must select one of Insert, Update or Delete operation for replication"},
      {kSourceTimestampNeedsTarget,
       "When it is Two way replication, and you have specified a Source timestamp column, you must also specify a "
       "Target timestamp."},
      {kTargetTimestampNeedsSource,
       "When it is Two way replication, and you have specified a Target timestamp column, you must also specify a "
       "Source timestamp."},
  });
}

}  // namespace riz::repmsg
