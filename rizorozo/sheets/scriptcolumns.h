// What the action and data-transformation sheets share: opening a catalog
// connection for one handler, picking a column of a table under its script
// name, quoting a text as a script string literal, and the syntax test of a
// script text (parsed only, never run).
#pragma once
#include <functional>
#include <string>
#include <vector>

class CTQDatabase;
class CTQSession;
class CTQSysLink;
class CTQTable;
class QWidget;

namespace riz {

// Texts a connection failure is reported with: when no driver serves the
// connection's type (filled with the connection name), and the caption of
// the boxes with the session's own text (empty: the application's title).
struct ConnectionTexts {
  std::string noSession;
  std::string caption;
};

// Opens a session and a database on the connection, runs use with the open
// database and its session, then closes and releases both. A failure is
// shown (the session's native text for an open that failed) and use does
// not run.
enum class ConnectionOutcome { Used, NoSession, NotOpened };
ConnectionOutcome WithConnection(QWidget* parent, const CTQSysLink& link, const ConnectionTexts& texts,
                                 const std::function<void(CTQDatabase&, CTQSession&)>& use);

// The names of a table's columns, sorted without regard to case.
std::vector<std::string> ColumnNames(CTQTable& table);
// The name a column has as a script variable: the alias of the table's
// column of that name, or the name as given when the table has none.
std::string ColumnScriptName(CTQTable& table, const std::string& name);
// The column picker over a table: the chosen column's script name, empty
// when cancelled.
std::string PickColumn(QWidget* parent, CTQTable& table);

// The text as one script string literal: enclosed in double quotes, each
// double quote inside doubled.
std::string ScriptStringLiteral(const std::string& text);
// Names as one literal, joined by ";" ("" for none).
std::string ScriptNameList(const std::vector<std::string>& names);

// Parses the script text without running it: empty when it is valid, else
// the parser's error text (source, line, character, number, description).
std::string ScriptSyntaxError(const std::string& text);

}  // namespace riz
