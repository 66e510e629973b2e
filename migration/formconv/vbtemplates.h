// The template tables of the Visual Basic form projects: for every file
// its name, its pieces (texts, some of them formats the writer fills) and
// its section number, which tells the writer how to treat the pieces.
#pragma once

namespace formgen {

struct tagFormGenInfo {
  const char* fileName;
  const char* const* pieces;  // ends at a null pointer or an empty text
  int section;
};

// Each table ends with an entry whose piece list is null.
extern const tagFormGenInfo kVb4SupportForms[];  // section 400, written unchanged
extern const tagFormGenInfo kVb4Modules[];       // 500 unchanged; 550 (TQVar.bas) filled first piece
extern const tagFormGenInfo kVb4MainForm[];      // Window1.frm, sections 410 .. 424
extern const tagFormGenInfo kVb5MainForm[];      // Window1.frm, sections 410 .. 413
extern const tagFormGenInfo kVb4Project[];       // .VBP 100, .CFG 200, .CLS 300
extern const tagFormGenInfo kVb5Project[];       // .VBP 100, .CFG 200

// Pieces of section 412 (one control per element): 0 text box, 1 caption
// of a field, 2 label, 3 command button, 4 frame, 5 option button, 6 check
// box, 7 combo box, 8 list box, 9 rich-text control.
extern const char* const kLayoutPieces[];

}  // namespace formgen
