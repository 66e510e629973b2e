// Building CD records byte by byte and saving fixture forms.
#include "migration/formconv/formfixture.h"

#include "platform/notes/lmbcs.h"

using namespace tqnotes;

namespace formfx {

namespace {
// Builds form design records as byte strings and saves them as items of a Notes note. The record
// builders return one record each, so a body is made by joining their results in document order.
// Numbers go in low byte first, and every record ends on an even length so that the next one
// starts at an even offset. Texts are turned into LMBCS before they are measured, because the
// stored lengths count those bytes. SaveForm then writes the title, the background and one $Body
// item per body string into a new note.
void PutW(std::string& s, WORD w) {
  s.push_back(char(w & 0xFF));
  s.push_back(char(w >> 8));
}
void PutD(std::string& s, DWORD d) {
  PutW(s, WORD(d & 0xFFFF));
  PutW(s, WORD(d >> 16));
}
// A word-signature record: signature, length, body; padded to even length.
std::string WRecord(WORD sig, const std::string& body) {
  // The length counts the 4 header bytes and the body but not the padding: a 5-byte body gives
  // length 9 and 10 stored bytes.
  std::string r;
  PutW(r, sig);
  PutW(r, WORD(4 + body.size()));
  r += body;
  if (r.size() % 2) r.push_back(0);
  return r;
}
// The length is one byte and includes the 2 header bytes, so a body can have at most 253 bytes. An
// empty body gives length 2.
std::string BRecord(BYTE sig, const std::string& body) {
  std::string r;
  r.push_back(char(sig));
  r.push_back(char(2 + body.size()));
  r += body;
  if (r.size() % 2) r.push_back(0);
  return r;
}
std::string L(const std::string& s) { return Utf8ToLmbcs(s); }
}  // namespace

std::string Paragraph() { return BRecord(0x81, ""); }

std::string PabReference(WORD id) {
  std::string b;
  PutW(b, id);
  return BRecord(0x83, b);
}

std::string PabDefinition(WORD id, WORD leftMargin, const std::vector<short>& tabs) {
  std::string b;
  PutW(b, id);
  PutW(b, 2);  // left
  for (int i = 0; i < 3; ++i) PutW(b, 0);
  // With the 4-byte header this lands at offset 14, where the layout reads the paragraph's left
  // margin.
  PutW(b, leftMargin);
  PutW(b, 0);
  PutW(b, leftMargin);
  PutW(b, WORD(tabs.size()));
  // The record keeps 20 tab slots whatever the count, which holds it at its fixed size. The slots
  // start at offset 22, and an unused one is 0, which ends the layout's search for a stop.
  for (size_t i = 0; i < 20; ++i) PutW(b, i < tabs.size() ? WORD(tabs[i]) : 0);
  PutW(b, 0);
  PutD(b, 0);
  PutW(b, 0);
  return WRecord(0xFF82, b);  // 70 bytes
}

std::string Text(const std::string& text, DWORD fontId) {
  std::string b;
  PutD(b, fontId);
  b += L(text);
  std::string r;
  PutW(r, 0xFF85);
  PutW(r, WORD(4 + b.size()));  // the length counts the text, not the padding
  r += b;
  if (r.size() % 2) r.push_back(0);
  return r;
}

std::string Field(const std::string& name, WORD type, WORD flags, const std::vector<std::string>& keywords,
                  const std::string& description, DWORD fontId) {
  std::string n = L(name), d = L(description), kw;
  if (!keywords.empty()) {
    // The keyword block is the count, then all lengths, then all texts without separators: "Red"
    // and "Blue" give 2, 3, 4 and "RedBlue", 13 bytes in all. Without keywords the block is empty
    // and its length 0.
    PutW(kw, WORD(keywords.size()));
    std::string texts;
    for (const auto& k : keywords) {
      PutW(kw, WORD(L(k).size()));
      texts += L(k);
    }
    kw += texts;
  }
  std::string b;
  PutW(b, flags);
  PutW(b, type);
  PutW(b, 0);                       // list delimiter
  for (int i = 0; i < 4; ++i) b.push_back(0);  // number format
  for (int i = 0; i < 4; ++i) b.push_back(0);  // time format
  PutD(b, fontId);
  // The three formula lengths are 0, so the name follows directly on the 36-byte fixed part. The
  // tab order between them is a plain number that the reader must not add up.
  PutW(b, 0);  // default formula
  PutW(b, 0);  // translation
  PutW(b, 0);  // tab order
  PutW(b, 0);  // validation
  PutW(b, WORD(n.size()));
  PutW(b, WORD(d.size()));
  PutW(b, WORD(kw.size()));
  return WRecord(0xFF8A, b + n + d + kw);
}

std::string Button(const std::string& caption, WORD width, DWORD fontId) {
  std::string b;
  PutW(b, 0);
  // The width comes to offset 6 and the font to offset 12, where the form reader takes them; the
  // caption starts at 16.
  PutW(b, width);
  PutW(b, 400);
  PutW(b, 1);
  PutD(b, fontId);
  return WRecord(0xFFAB, b + L(caption));
}

std::string TableBegin() { return BRecord(0xA3, ""); }
std::string TableEnd() { return BRecord(0xA5, ""); }
std::string TableCell(unsigned char row, unsigned char column) {
  std::string b;
  b.push_back(char(row));
  b.push_back(char(column));
  PutW(b, 100);
  PutW(b, 100);
  PutW(b, 2880);
  for (int i = 0; i < 4; ++i) b.push_back(1);
  PutW(b, 0);
  PutW(b, 0);
  return BRecord(0xA4, b);  // 18 bytes
}

NOTEID SaveForm(DBHANDLE db, const Form& form) {
  NOTEHANDLE note = 0;
  if (NSFNoteCreate(db, &note)) return 0;
  WORD cls = NOTE_CLASS_FORM;
  NSFNoteSetInfo(note, _NOTE_CLASS, &cls);
  std::string title;
  WORD titleType = TYPE_TEXT;
  // One title is stored as plain text. Any other number becomes a text list of count, lengths and
  // joined texts, the same shape as a keyword block.
  if (form.title.size() == 1) {
    title = L(form.title[0]);
  } else {
    titleType = TYPE_TEXT_LIST;
    PutW(title, WORD(form.title.size()));
    std::string texts;
    for (const auto& t : form.title) {
      PutW(title, WORD(L(t).size()));
      texts += L(t);
    }
    title += texts;
  }
  // The title needs the summary flag because the reader takes it from the summary data of the
  // design collection, not from the note's items.
  NSFItemAppend(note, ITEM_SUMMARY, "$TITLE", 6, titleType, title.data(), DWORD(title.size()));
  std::string info;
  info.push_back(char(0x86));
  info.push_back(24);
  // The old colour sits at offset 2 of the record and the extended one at 12. The reader finds
  // them at 4 and 14, since the item value begins with a type word.
  PutW(info, form.paperColour);
  for (int i = 0; i < 4; ++i) PutW(info, 0);
  PutW(info, form.paperColourExt);
  for (int i = 0; i < 6; ++i) info.push_back(0);
  PutW(info, 0);
  PutW(info, 0);
  NSFItemAppend(note, 0, "$Info", 5, TYPE_COMPOSITE, info.data(), DWORD(info.size()));
  for (const auto& b : form.body) NSFItemAppend(note, 0, "$Body", 5, TYPE_COMPOSITE, b.data(), DWORD(b.size()));
  // The id stays 0 unless the update succeeds, and the note is closed in either case.
  NOTEID id = 0;
  if (NSFNoteUpdate(note, 0) == NOERROR) NSFNoteGetInfo(note, _NOTE_ID, &id);
  NSFNoteClose(note);
  return id;
}

Form InvoiceForm() {
  Form f;
  f.title = {"Invoice"};
  f.paperColour = 15;
  f.paperColourExt = 239;  // 239 falls back to the old paper colour
  // Style 1 has no tab stops, so its tabs fall on every half inch; style 2 has stops at 2880 and
  // 4320 to exercise the search through a paragraph's own stops.
  std::string body = PabDefinition(1, 1440) + PabDefinition(2, 720, {2880, 4320});
  body += Paragraph() + PabReference(2) + Text("Customer:") + Field("Customer");
  body += Paragraph() + PabReference(2) + Text("\tAmount", 0x0C000101) + Field("Amount", 0x0300);
  body += Paragraph() + PabReference(1) + Text("Due") + Field("Due", 0x0400);
  body += Paragraph() + Field("Color", 0x0500, 0x8002, {"Red", "Blue"});
  body += Paragraph() + Field("Extras", 0x0500, 0x4002, {"Gift", "Rush", "Insured"});
  body += Paragraph() + Field("Status", 0x0500, 0x0202, {"Open", "Closed"});
  f.body.push_back(body);
  // A second $Body item, as long forms are stored.
  std::string more = Paragraph() + Field("Notes", 0x0001) + Paragraph() + Button("Submit", 1500, 0x0A000401);
  // Cells (0,0) and (0,1) stay in one row and (1,0) opens the next. "Reply" is a name that the
  // model changes to "Reply_1".
  more += TableBegin() + TableCell(0, 0) + Text("Cell A") + TableCell(0, 1) + Field("Reply") + TableCell(1, 0) +
          Text("Cell B") + TableEnd();
  more += Paragraph() + Text("Prix \u00e9t\u00e9 \u20ac", 0x0A020000);
  f.body.push_back(more);
  return f;
}

}  // namespace formfx
