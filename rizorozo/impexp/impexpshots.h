// The screenshot companion's pictures of the import/export wizard and
// property sheet: every page, filled in as a user would.
#pragma once
#include <functional>

class QWidget;

namespace tqui {
class ScriptedUiServices;
}

namespace riz {

class CRizorozoView;

// Makes the sample connections' data sources ("Sales" and "Archive", each
// with an orders table) so the pages list real tables; call before the
// program opens them.
void MakeImportExportSampleSources();

// save writes the picture of a widget under a name.
void GrabImportExportSheets(tqui::ScriptedUiServices& ui, CRizorozoView& view,
                            const std::function<void(QWidget&, const char*)>& save);

}  // namespace riz
