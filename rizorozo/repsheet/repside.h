// What the Source and Target pages share: a connection list, Properties
// and Create New Connection, and the table box of the chosen connection.
// A chosen connection is opened at once and kept in the sheet's side.
#pragma once
#include <string>

#include "rizorozo/repsheet/reppage.h"

class CTQDatabase;
class CTQSession;
class CTQTable;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace riz {

class CRepSidePage : public CRepPage {
  Q_OBJECT
 public:
  CRepSidePage(int templateId, const QString& caption, bool target);

  void CreateControls() override;
  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnApply() override;
  int OnWizardNext() override;
  bool OnKillActive() override;

  // Checks the page and stores the connection and table; false after a message.
  virtual bool SaveToReplica() = 0;
  // The selection handler of the connection list.
  void OnSelectConnection();
  void OnProperties();
  void OnCreateConnection();

  QComboBox* ConnectionList() const { return connections_; }
  QComboBox* TableBox() const { return tables_; }

 protected:
  // The side of the sheet this page shows.
  CTQSession*& Session() const;
  CTQDatabase*& Database() const;
  CTQTable*& Table() const;
  std::string& RecordLink() const;
  std::string& RecordTable() const;
  // Fills the list with every connection of the catalog but GroupWise ones.
  void FillConnections();
  // The table explanation and group caption for a connection type (0: none known).
  void SetTableTexts(long connectionType);
  // Resolves the side's table by the box's text (a new table object when the
  // database does not list it); false when not even that can be made.
  bool ResolveTable();
  std::string SelectedConnection() const;

  bool target_;
  QLabel* explanation_ = nullptr;
  QComboBox* connections_ = nullptr;
  QPushButton *properties_ = nullptr, *create_ = nullptr;
  QGroupBox* tableGroup_ = nullptr;
  QLabel* tableExplanation_ = nullptr;
  QComboBox* tables_ = nullptr;
};

}  // namespace riz
