// The screenshot companion's pictures of the action and data-transformation
// sheets: every page, filled in as a user would, and the value dialog.
#pragma once
#include <functional>

class QWidget;

namespace tqui {
class ScriptedUiServices;
}

namespace riz {

class CRizorozoView;

// save writes the picture of a widget under a name.
void GrabActionAndTransformationSheets(tqui::ScriptedUiServices& ui, CRizorozoView& view,
                                       const std::function<void(QWidget&, const char*)>& save);

}  // namespace riz
