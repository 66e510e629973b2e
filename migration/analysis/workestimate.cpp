// The work-estimate table and its defaults.
#include "migration/analysis/workestimate.h"

namespace dbanalysis {

// Supplies the hours and rates of the work estimate: a fresh copy of the defaults, and one table
// shared by all callers. The rows must stay in the order of the WorkElement enum, which indexes
// them; kLaunchOle, for one, is row 16.
WorkEstimateTable DefaultWorkEstimates() {
  return {{{"View Column", 0.05, 60.0},
           {"View Selection", 0.05, 60.0},
           {"Agent Formula", 2.0, 60.0},
           {"Agent LotusScript", 2.0, 60.0},
           {"Default Value Formula", 0.1, 60.0},
           {"Input Validation Formula", 0.1, 60.0},
           {"Input Translation Formula", 0.25, 60.0},
           {"Button Formula", 0.05, 60.0},
           {"Button LotusScript", 0.5, 60.0},
           {"Extended Field Attributes", 0.15, 60.0},
           {"Paragraph Hide Formulas", 0.01, 60.0},
           {"Paragraph Styles", 0.01, 60.0},
           {"Tables", 0.25, 60.0},
           {"Text Effects", 0.01, 60.0},
           {"Bitmaps, Graphics, MetaFile", 0.05, 60.0},
           {"OLE Embedding, Linking", 0.05, 60.0},
           {"Launch OLE Objects on Document Create, Open, and Read", 2.0, 60.0},
           {"Auto Conversion - Form Field", 0.005, 60.0},
           {"Other Misc. Design Elements", 0.25, 60.0}}};
}

WorkEstimateTable& WorkEstimates() {
  // Filled on the first call only. Callers get a writable reference, so an edit lasts until the
  // program ends.
  static WorkEstimateTable table = DefaultWorkEstimates();
  return table;
}

}  // namespace dbanalysis
