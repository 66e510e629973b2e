// The design program's test fixture: a catalog data source on SQLite (a new
// file per test) or on the test PostgreSQL cluster, the program's registry
// key pointing at it, scripted UI services, and the application started on
// it with its tree window open.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QComboBox>

#include "platform/ui/propertysheet.h"
#include "platform/ui/scripteduiservices.h"
#include "rizorozo/app.h"

class QTreeWidgetItem;

namespace riz {
class CRizorozoView;
}

namespace riztest {

enum class Backend { Sqlite, Postgres };

void EnsureApplication();

class RizorozoTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Points the program's key at a fresh SQLite catalog (or the PostgreSQL
  // one, emptied); false when that backend is not available.
  bool UseCatalog(Backend backend = Backend::Sqlite);
  // Starts the application (InitInstance); the view of its tree window.
  riz::CRizorozoView* Start(const std::string& commandLine = "");
  // A catalog session of the test's own on the same store.
  std::unique_ptr<CTQSysCats> OwnCatalog();
  // Runs one statement on the catalog's store.
  bool RunSql(CTQSysCats& cats, const std::string& sql);
  // From now on, writes of that table fail (insert, update or delete).
  void BlockWrites(const std::string& table, const char* operation);

  // Objects stored through a catalog session of the test's own.
  void AddLink(const std::string& name, const std::string& dsn = "Nowhere");
  void AddJob(const std::string& name, int sysCatType, const std::string& src, const std::string& dst,
              const std::string& servers = "");
  void AddAction(const std::string& name, int enabled = 1);
  void AddMapping(const std::string& name, int type, int enabled = 1);

  tqui::ScriptedUiServices& ui() { return *ui_; }
  riz::CRizorozoApp& app() { return *app_; }
  riz::CRizorozoView* view() const;
  std::vector<std::string> Children(unsigned kind) const;

  std::string m_dsn;
  bool m_postgres = false;
  tqui::ScriptedUiServices* ui_ = nullptr;
  std::unique_ptr<riz::CRizorozoApp> app_;
};

// A page's control by its id (a failure when it has none).
template <class T>
T* Ctl(tqui::PropertyPage& page, int id) {
  T* w = page.Item<T>(id);
  EXPECT_NE(w, nullptr) << id;
  return w;
}
// Picks an entry of a drop-down list as the user does, so its handler runs.
inline void Choose(QComboBox* c, const char* text) {
  c->setCurrentIndex(c->findText(text));
  emit c->activated(c->currentIndex());
}

}  // namespace riztest
