// How identifiers are written into SQL text: quoted with the data source's
// quote character (that character doubled inside a name), column names that
// are expressions written as they are, and table references split at the
// owner separator.
#pragma once
#include <optional>
#include <string>

// Q + name + Q with every Q inside the name doubled; the bare name when the
// data source has no quote character.
std::string QuoteIdentifier(const std::string& name, const std::string& quote);

// True for a column name holding one of + - * / ( ) { } \ ^ ' : such a name
// is an expression, written unquoted and never written into the data source.
bool IsExpressionName(const std::string& name);

// A column of a select or assignment list: an expression as it is, any other
// name quoted.
std::string ColumnReference(const std::string& name, const std::string& quote);

// " " + quoted owner "." quoted name + " ", or " " + quoted name + " " for a
// key without a ".".
std::string TableReference(const std::string& key, const std::string& quote);

// A date-time literal of a condition in its canonical escape form
// ({d 'YYYY-MM-DD'}, {t 'hh:mm:ss'}, {ts 'YYYY-MM-DD hh:mm:ss[.f]'}), or
// nullopt when the text is not such an escape of a valid date and time.
std::optional<std::string> CanonicalDateTimeEscape(const std::string& text);
