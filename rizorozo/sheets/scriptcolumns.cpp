// Connections for one handler, column pickers, script literals and the
// parse-only syntax test of the action and data-transformation sheets.
#include "rizorozo/sheets/scriptcolumns.h"

#include <QString>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>

#include "catalog/tqsyslink.h"
#include "foundation/dilcore/tqdatabase.h"
#include "foundation/dilcore/tqfield.h"
#include "foundation/dilcore/tqsession.h"
#include "foundation/dilcore/tqtable.h"
#include "kernel/script/tqscriptsite.h"
#include "platform/ui/uiservices.h"
#include "platform/vbscript/vbsinterpreter.h"
#include "platform/vbscript/vbsparser.h"
#include "rizorozo/app.h"

namespace riz {

// The steps nest so that each one undoes just what was reached: a database is closed only if it
// opened, released if it was created, and the session is released on every path that created one.
// The callback runs at most once, between the database's Open and Close, so the references it gets
// must not be kept after it returns.
ConnectionOutcome WithConnection(QWidget* parent, const CTQSysLink& link, const ConnectionTexts& texts,
                                 const std::function<void(CTQDatabase&, CTQSession&)>& use) {
  CTQSysCats* cats = SysCats();
  CTQClassFactory own;
  // The catalog's own factory is preferred; the local one stands in when there is no catalog or it
  // has no factory. The same pointer must release what it created, and the local factory lives
  // until the function returns, after both releases.
  CTQClassFactory* factory = cats && cats->GetDILFactory() ? cats->GetDILFactory() : &own;
  CTQSession* session = nullptr;
  factory->CreateTQSession(static_cast<TQConnectionType>(link.ConnectionType), link.SessionName.c_str(),
                           link.LoginName.c_str(), link.LoginPassword.c_str(), session);
  if (!session) {
    std::string text = texts.noSession;
    // Only the first %s is filled: "No driver for %s" with a connection named Archive becomes "No
    // driver for Archive". A text without the mark is shown as it stands.
    if (auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, link.LinkName);
    tqui::Ui().MessageBox(parent, text, texts.caption, tqui::MB_OK);
    return ConnectionOutcome::NoSession;
  }
  bool used = false;
  if (session->Open() != 0) {
    tqui::Ui().MessageBox(parent, session->GetNativeErrorText(), texts.caption, tqui::MB_OK);
  } else {
    CTQDatabase* db = nullptr;
    factory->CreateTQDatabase(session, static_cast<TQODBCType>(link.ODBCType), link.ServerName.c_str(),
                              link.DataSourceName.c_str(), link.DatabaseName.c_str(), db);
    // One branch covers both a database that was not created and one that failed to open; either
    // way the message comes from the session's error text, so it must be read before the session
    // is closed and released.
    if (db && db->Open() == 0) {
      use(*db, *session);
      used = true;
      db->Close();
    } else {
      tqui::Ui().MessageBox(parent, session->GetNativeErrorText(), texts.caption, tqui::MB_OK);
    }
    if (db) factory->ReleaseTQDatabase(db);
    session->Close();
  }
  factory->ReleaseTQSession(session);
  return used ? ConnectionOutcome::Used : ConnectionOutcome::NotOpened;
}

std::vector<std::string> ColumnNames(CTQTable& table) {
  std::vector<std::string> names;
  POSITION pos{};
  if (table.GetStartFieldPosition(pos) != 0) return names;
  CTQField* field = nullptr;
  while (pos && table.GetNextField(pos, field) == 0 && field) names.push_back(field->GetName());
  // Names differing only in case compare as equal, and std::sort promises no order between them.
  // Other names sort as amount, Country, OrderNo, whatever their capitals.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) < 0;
  });
  return names;
}

std::string ColumnScriptName(CTQTable& table, const std::string& name) {
  CTQField* field = nullptr;
  if (table.GetField(name.c_str(), field) != 0 || !field) return name;
  // An alias set on the field wins; otherwise one is made from the field's own name, not from the
  // spelling the caller passed in.
  return field->Info().alias.empty() ? MakeFieldAlias(field->GetName()) : field->Info().alias;
}

std::string PickColumn(QWidget* parent, CTQTable& table) {
  std::vector<std::string> names = ColumnNames(table);
  int chosen = tqui::Ui().ChooseFromList(parent, "Select Column", "Columns of " + table.GetTableName() + ":", names);
  // The index refers to the sorted list that was shown, so the same vector must be used to turn it
  // back into a name. A negative or too large index gives the empty result.
  if (chosen < 0 || chosen >= static_cast<int>(names.size())) return "";
  return ColumnScriptName(table, names[static_cast<std::size_t>(chosen)]);
}

// The text say "hi" comes out as "say ""hi""", and an empty text as a pair of quotes.
std::string ScriptStringLiteral(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

std::string ScriptNameList(const std::vector<std::string>& names) {
  std::string joined;
  // The separator goes before every name but the first, so Orders and Items give "Orders;Items"
  // with no trailing semicolon. Quoting happens once, after joining.
  for (std::size_t i = 0; i < names.size(); ++i) joined += (i ? ";" : "") + names[i];
  return ScriptStringLiteral(joined);
}

std::string ScriptSyntaxError(const std::string& text) {
  auto source = std::make_shared<tqvbs::SourceText>(tqvbs::SourceText{text, 0});
  try {
    tqvbs::ParseProgram(source);
    return "";
  } catch (const tqvbs::ScriptError& e) {
    tqvbs::ExceptionInfo info;
    // Keeps the low 16 bits of the error number: 0x800A03E9 becomes 0x03E9, which is 1001.
    info.code = static_cast<std::uint16_t>(e.Number() & 0xFFFF);
    info.description = e.Description();
    info.source = e.Source().empty() ? tqvbs::kCompileErrorSource : e.Source();
    std::uint32_t line = e.HasPosition() ? e.Line() : 0;
    std::string lineText;
    std::istringstream lines(text);
    bool hasLine = false;
    for (std::uint32_t i = 0; std::getline(lines, lineText); ++i)
      if (i == line) {
        // getline splits at the line feed only, so text with CR LF endings would leave a carriage
        // return at the end of the quoted line.
        if (!lineText.empty() && lineText.back() == '\r') lineText.pop_back();
        hasLine = true;
        break;
      }
    tqvbs::ScriptErrorReport report(info, e.HasPosition(), line, static_cast<std::int32_t>(e.Column()), hasLine,
                                    hasLine ? lineText : "");
    return FormatScriptError(report);
  } catch (const std::exception& e) {
    return std::string("Source:'") + tqvbs::kCompileErrorSource + "'\n" + e.what();
  }
}

}  // namespace riz
