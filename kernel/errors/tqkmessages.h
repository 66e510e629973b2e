// The kernel's message table (ids 1 to 109, 91 of them used) and the
// formatter that fills a message's placeholders with argument texts.
#pragma once
#include <string>
#include <vector>

// The text of a message, or null when the id has none.
const char* TQKFindMessage(unsigned id);

// The text of a message; "" when the id has none.
std::string TQKLoadMessage(unsigned id);

// Every id of the table, ascending.
std::vector<unsigned> TQKMessageIds();

// Fills the printf-style placeholders of tmpl ("%s", "%d", "%ld", ...) in
// order with the texts of args; "%%" gives "%". Numbers are passed as their
// decimal text. A placeholder without an argument becomes "", arguments
// beyond the placeholders are left out; flags, width and precision are not
// applied. Unlike printf, no placeholder can read past the arguments or
// take a text for a number.
std::string TQKFormat(const std::string& tmpl, const std::vector<std::string>& args);

// TQKFormat of the message's text.
std::string TQKFormatMessage(unsigned id, const std::vector<std::string>& args);
