// The syntax check: a line scanner with a block stack.
#include "migration/formconv/tests/vbcheck.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

namespace vbcheck {

namespace {
// Scans Visual Basic source line by line and collects a message for each problem, without building
// a parse tree. Check cuts a line at its comment, trims and lower-cases it, then matches its
// leading words and keeps the open blocks on one stack, which the form layout and the code after
// it share. A line that starts with Attribute switches from layout rules to code rules for the
// rest of the file. A finding does not stop the scan.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}
// Matches a whole keyword: the character after p may not be a letter or digit, so "end" does not
// match "endproperty". The comparison is exact, so callers pass both in lower case.
bool Starts(const std::string& s, const std::string& p) {
  return s.size() >= p.size() && s.compare(0, p.size(), p) == 0 &&
         (s.size() == p.size() || !std::isalnum(static_cast<unsigned char>(s[p.size()])));
}
bool Identifier(const std::string& s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}
}  // namespace

std::vector<std::string> Check(const std::string& bytes) {
  std::vector<std::string> problems;
  std::vector<std::string> stack;
  std::set<std::string> procedures;
  bool code = false;
  size_t lineNo = 0;
  size_t at = 0;
  auto problem = [&](const std::string& what) { problems.push_back("line " + std::to_string(lineNo) + ": " + what); };
  while (at < bytes.size()) {
    size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    ++lineNo;
    std::string raw = bytes.substr(at, end - at);
    at = end + 1;
    // The last line may lack a line break, hence the test of end; raw.empty() goes first because
    // back() on an empty string is undefined.
    if (end < bytes.size() && (raw.empty() || raw.back() != '\r')) problem("line end is not CR LF");
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (raw.find('\r') != std::string::npos) problem("a lone CR");
    // Comments and strings: a quote outside a string opens one, "" inside is a quote.
    std::string line;
    bool inString = false;
    for (size_t i = 0; i < raw.size(); ++i) {
      char c = raw[i];
      if (c == '"') inString = !inString;
      if (!inString && c == '\'') break;
      line += c;
    }
    if (inString) problem("string not closed");
    std::string t = Trim(line), l = Lower(t);
    if (t.empty()) continue;
    if (Starts(l, "attribute")) code = true;
    auto open = [&](const std::string& kind) { stack.push_back(kind); };
    // A wrong closer leaves the stack as it is: after a missing End If, End Sub is reported as
    // closing the if, and both blocks are reported again at the end of the file.
    auto close = [&](const std::string& kind) {
      if (stack.empty() || stack.back() != kind)
        problem("\"" + t + "\" closes " + (stack.empty() ? std::string("nothing") : stack.back()));
      else
        stack.pop_back();
    };
    if (!code) {
      if (Starts(l, "beginproperty")) open("property");
      else if (Starts(l, "endproperty")) close("property");
      else if (Starts(l, "begin")) {
        open("begin");
        std::istringstream words(t);
        std::string begin, type, name;
        words >> begin >> type >> name;
        // The BEGIN of a class file carries neither type nor name, so the name is checked only
        // where both are present.
        if (!type.empty() && !name.empty() && !Identifier(name)) problem("control name " + name);
      } else if (l == "end") close("begin");
      continue;
    }
    std::string s = l;
    // Scope words come off in this order, so "private static sub x" is reduced to "sub x".
    for (const char* scope : {"public ", "private ", "static "})
      if (Starts(s, Trim(scope))) s = Trim(s.substr(std::string(scope).size()));
    if (Starts(s, "sub") || Starts(s, "function")) {
      std::string kind = Starts(s, "sub") ? "sub" : "function";
      std::string rest = Trim(s.substr(kind.size()));
      std::string name = rest.substr(0, rest.find_first_of(" ("));
      if (!Identifier(name)) problem("procedure name " + name);
      // The name is already lower case, so Foo and foo count as one procedure, as they do in
      // Visual Basic.
      if (!procedures.insert(name).second) problem("procedure " + name + " defined twice");
      open(kind);
    } else if (Starts(s, "end sub")) close("sub");
    else if (Starts(s, "end function")) close("function");
    else if (Starts(s, "end if")) close("if");
    else if (Starts(s, "end select")) close("select");
    else if (Starts(s, "end with")) close("with");
    else if (Starts(s, "end type")) close("type");
    else if (Starts(s, "select case")) open("select");
    else if (Starts(s, "case")) {
      if (stack.empty() || stack.back() != "select") problem("Case outside Select");
    } else if (Starts(s, "if") || Starts(s, "elseif")) {
      // Then as the last word opens a block that needs End If; "if a then b = 1" is complete on
      // its line and pushes nothing.
      bool block = s.size() >= 4 && s.compare(s.size() - 4, 4, "then") == 0;
      if (Starts(s, "elseif")) {
        if (stack.empty() || stack.back() != "if") problem("ElseIf outside If");
      } else if (block) {
        open("if");
      } else if (s.find(" then ") == std::string::npos) {
        problem("If without Then");
      }
    } else if (Starts(s, "else")) {
      if (stack.empty() || stack.back() != "if") problem("Else outside If");
    } else if (Starts(s, "for")) open("for");
    else if (Starts(s, "next")) close("for");
    else if (Starts(s, "do")) open("do");
    else if (Starts(s, "loop")) close("do");
    else if (Starts(s, "with")) open("with");
    else if (Starts(s, "type")) open("type");
  }
  for (const auto& k : stack) problems.push_back("end of file: " + k + " not closed");
  return problems;
}

}  // namespace vbcheck
