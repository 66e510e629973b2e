// Writing a form project: the template pieces in section order, the
// controls of section 412 from the layout, and the per-field code of the
// sections 414 to 424 chosen by control kind and data type.
#include "migration/formconv/vbwriter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "migration/formconv/vbtext.h"

namespace formgen {

// Converts the text first and then writes until all bytes are out, since one write call may take
// only part of them. The name is appended to the directory as it stands, so callers pass a single
// file name, such as one made with PathComponent.
bool ProjectFiles::Write(const std::string& name, const std::string& text) {
  std::string path = dir_ + "/" + name;
  std::string bytes = ToWindowsText(text);
  // O_NOFOLLOW: a link planted in the output folder is not written through.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  int err = 0;
  if (fd < 0) {
    err = errno;
  } else {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      done += size_t(n);
    }
    // Some file systems report a failed write only on close. An error seen earlier is kept, as it
    // is the cause.
    if (::close(fd) != 0 && !err) err = errno;
  }
  // Success leaves failed_ alone, so a failure of an earlier file still shows in Status after
  // later files were written.
  if (!err) return true;
  if (!failed_) error_ = "Cannot write " + path + ": " + std::strerror(err);
  failed_ = err;
  return false;
}

std::string ControlName(const CTQFormGenField& f) { return VbIdentifier(f.GetFieldName()); }

namespace {

std::string I(long v) { return std::to_string(v); }

struct Values {
  std::string n, caption, fore, face, size, weight, underline, italic, top, left, height, width;
};

// Gathers an element's values in the form in which the control pieces take them. Top and Left are
// read here, so the layout loop calls ComputeFieldPosition for the element first.
Values ValuesOf(const CTQFormGenField& f) {
  const tagTQFont& font = f.Font();
  Values v;
  v.n = ControlName(f);
  v.caption = VbText(f.GetFieldCaption(), false);  // its quotes are doubled already
  v.fore = VbColour(f.GetForeColor());
  v.face = VbText(f.GetFontName());
  if (v.face.empty()) v.face = "MS Sans Serif";
  v.size = I(f.GetFontSize());
  v.weight = I(font.weight);
  // Visual Basic writes True as -1.
  v.underline = font.underline ? "-1" : "0";
  v.italic = font.italic ? "-1" : "0";
  v.top = I(f.Top());
  v.left = I(f.Left());
  v.height = I(f.GetFieldHeight());
  v.width = I(f.GetFieldWidth());
  return v;
}

// Names the control of keyword k by its index, not by its text, so equal keywords still get
// different names: keyword 1 of Colour is Colour_1.
std::string KeyName(const std::string& n, size_t k) { return n + "_" + std::to_string(k); }

bool HasKeywordControls(const CTQFormGenField& f) {
  return f.GetUIType() == TQUI_OPTIONS || f.GetUIType() == TQUI_CHECKBOXES;
}

// Piece of sections 418, 420 and 422 for a field, -1 for none.
int CodePiece(const CTQFormGenField& f, int section) {
  // The result is an index into the section's pieces. Time fields and buttons depend on the
  // section: a button has code only in 422. Option and check box groups get no piece for 422
  // because FieldCode writes that code itself and returns early.
  switch (f.GetUIType()) {
    case TQUI_PLAIN:
      switch (f.GetDataType()) {
        case kTypeString: return 0;
        case kTypeLong: return 1;
        case kTypeCurrency: return 3;
        case kTypeAppTime:
        case kTypeSysTime: return section == 422 ? 2 : 4;
        case kTypeDouble: return 5;
        default: return -1;
      }
    case TQUI_LISTBOX: return 13;
    case TQUI_MULTILIST: return 12;
    case TQUI_DROPDOWN: return 11;
    case TQUI_KEYWORDS: return 10;
    case TQUI_OPTIONS: return section == 422 ? -1 : 7;
    case TQUI_CHECKBOXES: return section == 422 ? -1 : 7;
    case TQUI_BUTTON: return section == 422 ? 6 : -1;
    case TQUI_RICHTEXT: return 14;
  }
  return -1;
}

const char* ListLine(tagTQUITypes ui) {
  switch (ui) {
    case TQUI_LISTBOX: return "    %s_Ctrl.AddItem \"%s\" 'Single LB, item val\n";
    case TQUI_MULTILIST: return "    %s_Ctrl.AddItem \"%s\"\n";
    case TQUI_DROPDOWN: return "        %s_Ctrl.AddItem \"%s\"\n";
    default: return "    %s_Ctrl.AddItem \"%s\" ' DropDownControl, ItemVal\n";
  }
}

// The field's code of section 418, 420 or 422.
void FieldCode(const CTQFormGenField& f, const char* const* pieces, int section, std::string& out) {
  std::string n = ControlName(f);
  size_t keys = f.GetNumberOfKeyWords();
  tagTQUITypes ui = f.GetUIType();
  if (section == 422) {
    // The range test relies on the order of the enumeration: a kind placed between TQUI_LISTBOX
    // and TQUI_KEYWORDS is treated as a list. The Sub written here is the one section 416 calls to
    // fill the list. There is no return, so the list also gets its piece from CodePiece below.
    if (ui >= TQUI_LISTBOX && ui <= TQUI_KEYWORDS) {
      out += FillPiece("\nSub %s_Ctrl_Proc()\n", {n});
      for (size_t k = 0; k < keys; ++k) out += FillPiece(ListLine(ui), {n, VbText(f.GetKeyWordAt(k))});
      out += "End Sub\n";
    } else if (ui == TQUI_OPTIONS) {
      out += FillPiece("\nSub %s_Ctrl_Set()\n    Dim wasSet as Boolean\n", {n});
      for (size_t k = 0; k < keys; ++k) {
        std::string nk = KeyName(n, k);
        // An option's value is its key name, not the text shown to the user. For Colour and k = 1
        // the test reads If Colour_Ctrl_Val = "Colour_1" and sets Colour_1_Ctrl.
        out += FillPiece(
            "'Following is the Radio code for each Radio Control\n"
            "    If %s_Ctrl_Val = \"%s\" Then\n        %s_Ctrl.Value = True\n    Else\n"
            "        %s_Ctrl.Value = False\n    End If\n",
            {n, nk, nk, nk});
      }
      out += "End Sub\n";
      for (size_t k = 0; k < keys; ++k) {
        std::string nk = KeyName(n, k);
        out += FillPiece(pieces[8], {nk, n, nk, n, n, nk, nk});
      }
      return;
    } else if (ui == TQUI_CHECKBOXES) {
      out += FillPiece("\nSub %s_Ctrl_Set()\n    Dim wasSet as Boolean\nEnd Sub\n", {n});
      for (size_t k = 0; k < keys; ++k) out += FillAll(pieces[9], KeyName(n, k));
      // Returning here keeps the loop at the end of the function from writing the check box pieces
      // a second time.
      return;
    }
  }
  int piece = CodePiece(f, section);
  if (piece >= 0) out += FillAll(pieces[piece], n);
  // Reached for check boxes in sections 418 and 420: the group's piece comes first, then one per
  // box.
  if (ui == TQUI_CHECKBOXES)
    for (size_t k = 0; k < keys; ++k) out += FillAll(pieces[9], KeyName(n, k));
}

void WritePieces(const char* const* pieces, std::string& out) {
  // A list ends at a null pointer or at an empty string. The pieces are copied as they are, so a
  // percent sign in them is not interpreted.
  for (const char* const* p = pieces; *p && **p; ++p) out += *p;
}

}  // namespace

void CTQVBCodeNFrms::GenerateFieldLayOutSection(const tagFormGenInfo& entry, std::string& out) {
  const char* const* piece = entry.pieces;
  // tab and tag number the controls across the whole form. A label takes a tag but no tab, a
  // caption takes neither, and the remaining kinds take both, with the tag going up by 6.
  int tab = 6, tag = 1038;
  for (size_t i = 0; i < gen_->GetFieldArraySize(); ++i) {
    gen_->ComputeFieldPosition(i);
    const CTQFormGenField& f = *gen_->GetFieldAt(i);
    Values v = ValuesOf(f);
    if (f.GetFieldType() == TQ_LABEL) {
      out += FillPiece(piece[2], {v.n, I(tag), v.fore, v.top, v.left, v.height, v.width, v.face, v.size, v.weight,
                                  v.underline, v.italic, v.caption});
      tag += 6;
      continue;
    }
    if (f.GetFieldType() == TQ_FIELD_CAPTION) {
      out += FillPiece(piece[1], {v.n, v.caption, v.top, v.left, v.height, v.width, v.fore, v.face, v.size, v.weight,
                                  v.underline, v.italic});
      continue;
    }
    switch (f.GetUIType()) {
      case TQUI_PLAIN:
      case TQUI_RICHTEXT:
        out += FillPiece(piece[f.GetUIType() == TQUI_PLAIN ? 0 : 9],
                         {v.n, I(tag), v.top, v.left, v.height, v.width, I(tab)});
        break;
      case TQUI_DROPDOWN:
      case TQUI_KEYWORDS:
        out += FillPiece(piece[7], {v.n, f.GetUIType() == TQUI_KEYWORDS ? "0" : "2", v.height, v.left, v.top, v.width,
                                    I(tag), I(tab), v.fore, v.face, v.size});
        break;
      case TQUI_OPTIONS:
      // The group takes a pair of numbers and so does each of its keywords. As the first element
      // with two keywords, the group gets tab 6 and tag 1038, the keywords get 7 and 1044, then 8
      // and 1050, and the next control starts at 9 and 1056.
      case TQUI_CHECKBOXES: {
        out += FillPiece(piece[4], {v.n, v.caption, v.left, v.top, v.height, v.width, I(tab), I(tag)});
        for (size_t k = 0; k < f.GetNumberOfKeyWords(); ++k) {
          ++tab, tag += 6;
          // The product gives 400, 800 and 1200 for the first three keywords, so this value
          // differs for each control of the group.
          out += FillPiece(piece[f.GetUIType() == TQUI_OPTIONS ? 5 : 6],
                           {KeyName(v.n, k), VbText(f.GetKeyWordAt(k)), "200", "200", I(400 * long(k + 1)),
                            I(f.GetFieldWidth() - 100), I(tab), I(tag), v.fore, v.face, v.size});
        }
        out += "         End\n";
        break;
      }
      case TQUI_BUTTON:
        out += FillPiece(piece[3], {v.n, v.caption, v.face, v.size, v.top, v.left, v.height, v.width, I(tab)});
        break;
      case TQUI_LISTBOX:
      case TQUI_MULTILIST:
        out += FillPiece(piece[8], {v.n, I(tag), v.top, v.left, v.height, v.width, I(tab),
                                    f.GetUIType() == TQUI_MULTILIST ? "1" : "0", v.fore, v.face, v.size});
        break;
    }
    ++tab, tag += 6;
  }
}

void CTQVBCodeNFrms::GenerateCodeNFrms(ProjectFiles& out) {
  for (const tagFormGenInfo* e = kVb4SupportForms; e->pieces; ++e) {
    std::string text;
    WritePieces(e->pieces, text);
    // The result is not tested: ProjectFiles keeps the failure for Status, and the remaining files
    // are still attempted.
    out.Write(e->fileName, text);
  }
  for (const tagFormGenInfo* e = kVb4Modules; e->pieces; ++e) {
    std::string text;
    // Only the first piece of this module has placeholders filled, for the form's id and name; the
    // others are copied raw from pieces + 1.
    if (e->section == 550) {
      text = FillPiece(e->pieces[0], {VbText(gen_->GetStringUuid()), VbText(gen_->GetNotesFormName())});
      WritePieces(e->pieces + 1, text);
    } else {
      WritePieces(e->pieces, text);
    }
    out.Write(e->fileName, text);
  }
}

std::string CTQVBCodeNFrms::MainFormText(bool vb5) {
  std::string text;
  std::string back = VbColour(gen_->GetFormWideAttr().GetBackColor());
  for (const tagFormGenInfo* e = vb5 ? kVb5MainForm : kVb4MainForm; e->pieces; ++e) {
    const char* const* pieces = e->pieces;
    switch (e->section) {
      case 410:
        if (vb5) text += FillPiece(pieces[0], {back});
        else WritePieces(pieces, text);
        break;
      case 411: text += FillPiece(pieces[0], {back}); break;
      case 412: GenerateFieldLayOutSection(*e, text); break;
      case 414:
        for (size_t i = 0; i < gen_->GetFieldArraySize(); ++i) {
          const CTQFormGenField& f = *gen_->GetFieldAt(i);
          if (f.GetFieldType() != TQ_FIELD) continue;
          std::string n = ControlName(f);
          text += FillPiece("Dim %s_Ctrl_Val as Variant\n", {n});
          // Option and check box groups get a variable per keyword besides the one of the group.
          // For check boxes, sections 416 and 417 set these, under names such as
          // Colour_0_Ctrl_Val.
          if (HasKeywordControls(f))
            for (size_t k = 0; k < f.GetNumberOfKeyWords(); ++k)
              text += FillPiece("Dim %s_Ctrl_Val as Variant\n", {KeyName(n, k)});
        }
        break;
      case 416:
        for (size_t i = 0; i < gen_->GetFieldArraySize(); ++i) {
          const CTQFormGenField& f = *gen_->GetFieldAt(i);
          std::string n = ControlName(f);
          if (f.GetFieldType() == TQ_FIELD_CAPTION) {
            text += FillPiece("%s_Cap.AutoSize = True ' runtime autosize (font size may change) \n", {n});
          } else if (f.GetFieldType() == TQ_FIELD) {
            tagTQUITypes ui = f.GetUIType();
            // Lists are filled through the Sub that section 422 defines, so the two tests for list
            // kinds must cover the same range.
            if (ui >= TQUI_LISTBOX && ui <= TQUI_KEYWORDS)
              text += FillAll("Call %s_Ctrl_Proc ' Add listbox items \n%s_Ctrl_Val = NULL 'initial value should be "
                              "NULL  \n",
                              n);
            else if (ui == TQUI_CHECKBOXES)
              for (size_t k = 0; k < f.GetNumberOfKeyWords(); ++k)
                text += FillPiece("%s_Ctrl_Val = False\n", {KeyName(n, k)});
            else if (ui == TQUI_RICHTEXT)
              text += FillAll(
                  "    %s_Ctrl.FormatBar = \"FormatBar\"\n    %s_Ctrl.PropertyName = \"RichText\" 'set the Mapi property "
                  "name\n",
                  n);
          }
        }
        break;
      case 417:
        // pieces[0] opens the section and the rest closes it, with the resets of the check boxes
        // between them. A null first piece means there is no text around them, and pieces + 1 must
        // then not be read.
        if (pieces[0]) text += pieces[0];
        for (size_t i = 0; i < gen_->GetFieldArraySize(); ++i) {
          const CTQFormGenField& f = *gen_->GetFieldAt(i);
          if (f.GetFieldType() != TQ_FIELD || f.GetUIType() != TQUI_CHECKBOXES) continue;
          for (size_t k = 0; k < f.GetNumberOfKeyWords(); ++k)
            text += FillAll("    %s_Ctrl_Val = False\n    %s_Ctrl.Value = 0 'unchecked \n", KeyName(ControlName(f), k));
        }
        if (pieces[0]) WritePieces(pieces + 1, text);
        break;
      case 418:
      case 420:
      case 422:
        for (size_t i = 0; i < gen_->GetFieldArraySize(); ++i) {
          const CTQFormGenField& f = *gen_->GetFieldAt(i);
          if (f.GetFieldType() == TQ_FIELD) FieldCode(f, pieces, e->section, text);
        }
        break;
      case 424:
        text += pieces[0];
        for (size_t i = 0; i < gen_->GetFieldArraySize(); ++i) {
          const CTQFormGenField& f = *gen_->GetFieldAt(i);
          if (f.GetFieldType() == TQ_FIELD && f.GetUIType() == TQUI_RICHTEXT) text += FillAll(pieces[1], ControlName(f));
        }
        text += pieces[2];
        break;
      default: WritePieces(pieces, text); break;
    }
  }
  return text;
}

// Both writers use the file name Window1.frm, so a run calls one of them; a second would replace
// the text of the first.
void CTQVBCodeNFrms::GenerateVarFrms(ProjectFiles& out) { out.Write("Window1.frm", MainFormText(false)); }
void CTQVBCodeNFrms::Generate32BitVBCode(ProjectFiles& out) { out.Write("Window1.frm", MainFormText(true)); }

void CTQVBProject::Write(const tagFormGenInfo* table, bool vb5, ProjectFiles& out) {
  std::string project = gen_->GetProjectName();
  std::string quoted = VbText(project), form = VbText(gen_->GetNotesFormName());
  for (const tagFormGenInfo* e = table; e->pieces; ++e) {
    std::string text;
    const char* ext = ".ERR";
    switch (e->section) {
      case 100:
        ext = ".VBP";
        if (vb5)
          text = FillPiece(e->pieces[0], {VbText(gen_->GetOutDirectory()), quoted, form, VbIdentifier(project), quoted});
        else
          text = FillPiece(e->pieces[0], {quoted, form, quoted, VbIdentifier(project)});
        break;
      case 200: {
        ext = ".CFG";
        std::string name = VbText(gen_->GetNotesFormName(), false), exe = VbText(project, false);
        text = FillPiece(e->pieces[0], {"Post.", name, VbText(gen_->GetStringUuid(), false), name, exe, exe});
        text += "\n[Properties]\n";
        // Collected apart because the list of all properties comes before the section of the first
        // one.
        std::string sections;
        for (size_t i = 0; i < gen_->GetFieldArraySize(); ++i) {
          const CTQFormGenField& f = *gen_->GetFieldAt(i);
          if (f.GetFieldType() != TQ_FIELD) continue;
          // The number is the element's position, not a running count of fields: a label followed
          // by a field yields Property2 alone.
          std::string p = "Property" + std::to_string(i + 1);
          text += p + "=" + p + "\n";
          sections += "[Property." + p + "]\nType=" + std::to_string(f.GetDataType()) +
                      "\nNmidString=" + ControlName(f) + "\nDisplayName=" + ControlName(f) + "\n";
        }
        text += sections;
        break;
      }
      case 300:
        ext = ".CLS";
        WritePieces(e->pieces, text);
        break;
      default: WritePieces(e->pieces, text); break;
    }
    out.Write(PathComponent(project) + ext, text);
  }
}

void CTQVBProject::GenerateProject(ProjectFiles& out) { Write(kVb4Project, false, out); }
void CTQVBProject::Generate32BitVBProject(ProjectFiles& out) { Write(kVb5Project, true, out); }

int CTQFormGen::GenerateExchangeForm(std::string* error) {
  // Made before the writers run, because they put the id into their files, and kept so that a
  // second run on this object uses the same one.
  if (uuid_.empty()) uuid_ = NewUuidText();
  ProjectFiles out(outDir_);
  CTQVBCodeNFrms code(this);
  CTQVBProject project(this);
  if (codeOption_) {
    code.Generate32BitVBCode(out);
    project.Generate32BitVBProject(out);
  } else {
    code.GenerateCodeNFrms(out);
    code.GenerateVarFrms(out);
    project.GenerateProject(out);
  }
  if (error) *error = out.Error();
  // 0 when each file was written; error is then an empty text.
  return out.Status();
}

}  // namespace formgen
