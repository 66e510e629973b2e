// The "..." buttons beside the recipient fields: names picked in the
// address book are appended to the field as a script string literal, the
// form in which the kernel evaluates a recipients text.
#pragma once
#include <string>
#include <vector>

class QLineEdit;
class QWidget;

namespace riz {

// The recipients text after appending the picked To names: the names joined
// by ";" as one quoted literal, each embedded double quote doubled; a text
// that is not empty is joined to it with & ";" & so both lists are mailed.
std::string AppendRecipients(const std::string& current, const std::vector<std::string>& names);

// Shows the address book (the default mail profile's) and appends the To
// names picked to the edit; the mail library's text when it cannot.
void PickRecipientsInto(QLineEdit* edit, QWidget* parent);

}  // namespace riz
