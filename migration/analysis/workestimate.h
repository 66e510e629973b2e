// The work-estimate elements of the database analysis: for each kind of
// design feature that is converted by hand (and one for automatically
// converted form fields) the hours one occurrence takes and the hourly
// cost. One table serves the whole program run; the analysis wizard's last
// page edits it and the next run of the wizard shows the edited values.
#pragma once
#include <array>
#include <string>

namespace dbanalysis {

struct WorkEstimateElement {
  std::string name;
  double hours;
  double rate;  // cost per hour
};

inline constexpr int kWorkEstimateElements = 19;

// Element indices the classification counts under.
enum WorkElement {
  kViewColumn = 0,
  kViewSelection = 1,
  kAgentFormula = 2,
  kAgentLotusScript = 3,
  kDefaultValueFormula = 4,
  kInputValidationFormula = 5,
  kInputTranslationFormula = 6,
  kButtonFormula = 7,
  kButtonLotusScript = 8,
  kExtendedFieldAttributes = 9,
  kParagraphHideFormulas = 10,
  kParagraphStyles = 11,
  kTables = 12,
  kTextEffects = 13,
  kBitmapsGraphics = 14,
  kOleEmbedding = 15,
  kLaunchOle = 16,
  kAutoConversionFormField = 17,
  kOtherMiscDesign = 18,
};

using WorkEstimateTable = std::array<WorkEstimateElement, kWorkEstimateElements>;

// The program's table (defaults until edited).
WorkEstimateTable& WorkEstimates();
// The built-in defaults: hours per element, 60.0 an hour for every one.
WorkEstimateTable DefaultWorkEstimates();

}  // namespace dbanalysis
