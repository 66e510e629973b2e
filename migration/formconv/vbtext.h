// Text that goes into generated Visual Basic sources: string literals with
// their quotes doubled and no line breaks, identifiers of letters, digits
// and underscores, colour literals checked, and the files' encoding
// (Windows-1252 with CR LF line ends).
#pragma once
#include <string>
#include <vector>

namespace formgen {

// The inside of a Visual Basic string literal (or an INI value): '"' doubled
// when quote is set, CR, LF and NUL dropped, other control characters as blanks.
std::string VbText(const std::string& text, bool quote = true);
// A Visual Basic identifier: every character outside [A-Za-z0-9_] becomes
// "_", and one that does not start with a letter gets "F" in front.
std::string VbIdentifier(const std::string& name);
// A colour literal "&H00BBGGRR&" as given, anything else black.
std::string VbColour(const std::string& colour);
// One folder or file name: separators, control characters and ":" become
// "_"; ".", ".." and an empty name become "Form".
std::string PathComponent(const std::string& name);
// UTF-8 to Windows-1252 ("?" for what it cannot hold), "\n" to CR LF.
std::string ToWindowsText(const std::string& utf8);

// Fills a template piece: each "%s" or "%d" takes the next argument in
// order ("%%" is a percent sign); arguments are never scanned again.
std::string FillPiece(const char* piece, const std::vector<std::string>& args);
// Every "%s" (and "%d") of a piece filled with the same text.
std::string FillAll(const char* piece, const std::string& arg);

}  // namespace formgen
