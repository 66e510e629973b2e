// The fixture of the job pages and the mapping dialogs: the design program
// started on an SQLite catalog that also holds the tables the jobs map
// ("src" and "tgt"), connections to it, and the sides of a sheet opened
// through the class factory as the sheet opens them.
#pragma once
#include <QDialog>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "rizorozo/tests/rizorozo_fixture.h"

class CTQDatabase;
class CTQSession;
class CTQTable;

namespace riz {
class CRepPropSheet;
class CMappingGrid;
}  // namespace riz

namespace riztest {

class PagesTest : public RizorozoTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // One opened side; Close releases it.
  struct Side {
    CTQSession* session = nullptr;
    CTQDatabase* database = nullptr;
    CTQTable* table = nullptr;
  };
  // Opens the table on the catalog's data source (a table the store does
  // not have gets a new table object of that name, as the sheet does).
  Side Open(const std::string& table);
  void Close(Side& side);
  // Gives the sheet both sides; they are released before the sheet goes.
  void Connect(riz::CRepPropSheet& sheet, const std::string& source = "src", const std::string& target = "tgt");
  void Disconnect(riz::CRepPropSheet& sheet);

  // A link of the given connection type to the catalog's data source.
  void AddTypedLink(const std::string& name, int connectionType);

  // The handler of the next runs of a dialog of that name (replacing the
  // one before: the scripted services would run queued ones first).
  void Handle(int dialogId, std::function<void(QDialog&)> handler);

  std::vector<Side> opened_;
  std::map<int, std::function<void(QDialog&)>> handlers_;
};

// Dialog helpers for scripted handlers.
template <class T>
T* Item(QWidget& d, int id) {
  return d.findChild<T*>(QString::number(id));
}
void Press(QDialog& d, int id);
// Selects the entry of that text in a list widget of the dialog.
bool SelectInList(QDialog& d, int listId, const std::string& text);
// The texts of one column of a grid, row by row.
std::vector<std::string> Column(riz::CMappingGrid& grid, int col);

}  // namespace riztest
