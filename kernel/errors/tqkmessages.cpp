// The kernel's message table and the argument formatter its messages are
// filled with.
#include "kernel/errors/tqkmessages.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace {

// Holds the message texts by id and fills their placeholders with strings. TQKLoadMessage turns an
// id into its text through a binary search in TQKFindMessage, and TQKFormatMessage passes that
// text to TQKFormat. The formatter follows printf's placeholder syntax but never hands arguments
// to printf, so a wrong count or type of arguments cannot cause a bad read. The table is constant,
// and its order is checked while compiling.
struct MessageEntry {
  unsigned id;
  const char* text;
};

// Sorted by id; leading and trailing blanks are part of the texts.
constexpr MessageEntry kMessages[] = {
    {1, "Updated Key [%s] = [%s]"},
    {2, "Inserted Key [%s] = [%s]"},
    {3, "Deleted Key [%s] = [%s]"},
    {4, ", [%s] = [%s]"},
    {5, "Replication Conflict on this document with Key Field [%s] = [%s]"},
    {6, "This Document will be overwritten by %s"},
    {7, "This Document will not be replicated due to the Replication Conflict parameters specified in Rizorozo. "
        "Please examine the data and resolve the conflict."},
    {8, "Replication did not complete"},
    {9, "Replication completed successfully"},
    {10, "End of Replication"},
    {11, "Processing Replication/Import/Export"},
    {12, "Replicating %s to %s ......"},
    {13, "Error encountered during Replication/Import/Export  to External Data Source"},
    {14, "Error encountered during saving the Incremental Column Value into Veltrane internal tables"},
    {15, "Error encountered during saving the Incremental Column Value into Veltrane internal tables"},
    {16, "Error encountered during retrieving the Incremental Column Value from Veltrane internal tables"},
    {17, "Error encountered during retrieving the Incremental Column Value from internal tables"},
    {18, "Incorrect number of Incremental Columns in System Catalog"},
    {19, "Successfully retrieved Information for this Job %s from System Catalog"},
    {20, "Unable to retrieve Information for this Job %s from System Catalog"},
    {21, "Connection Error"},
    {22, "Starting Replication:  %s"},
    {23, "Replicating %s to%s ......"},
    {24, "Replicating Deleted Documents for %s and %s"},
    {27, "Incremental Column Initialization Error"},
    {30, "%s: Error on Access Definition for Insert"},
    {31, "%s: Error on Access Definition for Select"},
    {32, "%s: Data Independent Layer Execution Error"},
    {33, "Invalid Data Type for Parameter Marker %d"},
    {34, "Invalid SQL Data Type for Parameter Marker %d"},
    {35, "Environment Initialization Error"},
    {36, "Connection Successful"},
    {37, "%s: Error on Access Definition for Update"},
    {50, "Initializing Action Component"},
    {51, "Initializing Data Transformation Component"},
    {52, "%s: Unknown Access Type"},
    {53, "Connecting ......"},
    {54, "Error encountered during processing Deletions"},
    {55, "Error encountered during Replication/Import/Export to %s"},
    {57, "Action Agent did not succeed"},
    {58, "Error encountered while executing Replication "},
    {59, "Please examine the Log Entry to find Details on Error"},
    {60, "Replication "},
    {61, "Documents inserted to %s:%ld.  Documents updated to %s:%ld. Documents deleted to %s:%ld. "
         "Documents inserted to %s:%ld. Documents updated to %s:%ld. Documents deleted to %s:%ld."},
    {62, " completed successfully"},
    {63, "\"Replication Conflict encountered on this Replication: %s\""},
    {64, "Error encountered while sending Mail for Replicaton Conflict Notification"},
    {65, "Mail Notification for Replication Conflict delivered"},
    {66, "Non Critical Error encountered during the Replication\\Import\\Export"},
    {67, "Number of Non-Critical Errors exceeds the limit. Operation cannot continue."},
    {68, "%s: Replication failed while receiving the changes"},
    {69, "Key for this table %s not found in the System Catalog"},
    {70, "Statement Generator Error for Update and Insert"},
    {71, "Access Definition for Deletion Error"},
    {72, "Starting Import Job: %s"},
    {73, "End of Import"},
    {74, "Starting Export Job: %s"},
    {75, "End of Export"},
    {76, "Import did not complete"},
    {77, "Export did not complete"},
    {78, "Import completed successfully"},
    {79, "Export completed successfully"},
    {80, "Error on this document with Key Field [%s] = [%s]"},
    {81, "Synchronizing %s and %s"},
    {83, "No Columns found in the System Catalog for this Table %s "},
    {84, "No Updatable Columns found in the System Catalog for this Table %s "},
    {85, "Documents cannot be deleted "},
    {86, "Driver does not allow Transaction on Cursor Fetching. Transaction will be committed for each document"},
    {87, "%d documents processed"},
    {88, "Error encountered while sending Mail for Replication Status"},
    {89, "Mail Notification for Replication Status delivered"},
    {90, "Cannot insert a document into %s"},
    {91, "Cannot update a document to %s"},
    {92, "Cannot delete a document from %s"},
    {93, "Cannot insert a document into %s"},
    {94, "Cannot update a document to %s"},
    {95, "Cannot delete a document to %s"},
    {96, "Warning on this document with Key Field [%s] = [%s]"},
    {97, "Error on this retrieved document with Key Field [%s] = [%s]"},
    {98, "Connection %s does not exist"},
    {99, "Incremental Field Type cannot be Bit, Long Binary or Long Character"},
    {100, "Deletion Scan will not proceed because an unrecoverable non critical error  has occurred"},
    {101, "Cannot retrieve a document from %s"},
    {102, "Cannot retrieve a document from %s"},
    {103, "Parent look up key %s for discussion thread was not mapped"},
    {104, "Parent document not found"},
    {105, "Specified Replication definition <%s> not found in system catalog"},
    {106, "Unique key contains null value : %s"},
    {107, "Total %ld document have been processed"},
    {108, "Table can only be created on the target side"},
    {109, "Table creation error : %s"},
};

// Comparing with >= rejects equal neighbours as well as descending ones, so a duplicate id also
// fails the check.
constexpr bool SortedById() {
  for (std::size_t i = 1; i < std::size(kMessages); ++i)
    if (kMessages[i - 1].id >= kMessages[i].id) return false;
  return true;
}
// An entry added in the wrong place stops the build; otherwise the search could miss ids that are
// in the table.
static_assert(SortedById(), "the message table is looked up by binary search");

// A blank counts as a flag, as in printf. A template with "5% done" would therefore have "% d"
// read as a placeholder, so a literal percent sign should be written "%%".
bool IsFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }
// The formatter skips a whole run of these, so "%lld" and "%hhd" are accepted along with "%ld".
bool IsLengthModifier(char c) { return c == 'h' || c == 'l' || c == 'L' || c == 'q' || c == 'j' || c == 'z' || c == 't'; }
// A letter not listed here, such as 'n' or 'p', does not complete a placeholder: the text stays as
// written and no argument is used up.
bool IsConversion(char c) {
  return c == 's' || c == 'd' || c == 'i' || c == 'u' || c == 'x' || c == 'X' || c == 'o' || c == 'c' || c == 'f' ||
         c == 'g' || c == 'e' || c == 'S';
}

}  // namespace

// The search finds the first entry whose id is not below the wanted one, so the id still has to be
// compared. For 25 it stops at the entry for 27 and the answer is null; for 110 it reaches the
// end, which is tested before the entry is read.
const char* TQKFindMessage(unsigned id) {
  auto it = std::lower_bound(std::begin(kMessages), std::end(kMessages), id,
                             [](const MessageEntry& e, unsigned v) { return e.id < v; });
  return it != std::end(kMessages) && it->id == id ? it->text : nullptr;
}

// An unknown id becomes "", so callers can use the result without a null check but cannot tell why
// it is empty.
std::string TQKLoadMessage(unsigned id) {
  const char* text = TQKFindMessage(id);
  return text ? text : "";
}

// The ids come out in ascending order because the table is sorted.
std::vector<unsigned> TQKMessageIds() {
  std::vector<unsigned> ids;
  for (const auto& e : kMessages) ids.push_back(e.id);
  return ids;
}

// Goes through the template once from left to right. Inserted arguments go straight to the output
// and are not scanned again, so an argument "%s" appears as those two characters.
std::string TQKFormat(const std::string& tmpl, const std::vector<std::string>& args) {
  std::string out;
  // Counts the placeholders met so far, and may grow past the number of arguments.
  std::size_t next = 0;
  std::size_t i = 0;
  while (i < tmpl.size()) {
    char c = tmpl[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    // The two signs must be adjacent. They give one percent sign and use up no argument.
    if (i + 1 < tmpl.size() && tmpl[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    // A placeholder: flags, width, precision and length are read over; the
    // argument goes in as the caller's text, so no argument can be read as
    // something it is not.
    std::size_t j = i + 1;
    while (j < tmpl.size() && IsFlag(tmpl[j])) ++j;
    while (j < tmpl.size() && std::isdigit(static_cast<unsigned char>(tmpl[j]))) ++j;
    // For "%-5.2s" the flag loop has passed '-', the digit loop '5', and this step passes ".2",
    // leaving j on the 's'. A point without digits after it is accepted too.
    if (j < tmpl.size() && tmpl[j] == '.') {
      ++j;
      while (j < tmpl.size() && std::isdigit(static_cast<unsigned char>(tmpl[j]))) ++j;
    }
    while (j < tmpl.size() && IsLengthModifier(tmpl[j])) ++j;
    // The bounds check matters for a template that ends inside a placeholder, such as "%5", which
    // is then kept as text.
    if (j < tmpl.size() && IsConversion(tmpl[j])) {
      // A placeholder without an argument adds nothing, so the text around it closes up: "%s to
      // %s" with just "A" gives "A to ".
      if (next < args.size()) out += args[next];
      ++next;
      i = j + 1;
    } else {
      // Not a placeholder after all: keep the text as written.
      out.append(tmpl, i, j - i);
      // The character at j was not copied and is looked at again in the next round. In "%5%d" the
      // "%5" is kept and "%d" is still filled. Since j is at least i + 1, the loop always moves
      // forward.
      i = j;
    }
  }
  return out;
}

// An unknown id gives an empty template and so an empty result, whatever the arguments.
std::string TQKFormatMessage(unsigned id, const std::vector<std::string>& args) {
  return TQKFormat(TQKLoadMessage(id), args);
}
