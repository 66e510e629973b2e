// The writers of a Visual Basic form project from a laid-out form: the
// support forms and modules, the main form Window1.frm with one control per
// element and the code per field, and the project and form-registration
// files. Every text that comes from the Notes form is written as a quoted
// string or a checked identifier; each file is written whole or reported.
#pragma once
#include <string>

#include "migration/formconv/formmodel.h"
#include "migration/formconv/vbtemplates.h"

namespace formgen {

// Files of one run; the first failure is kept for the caller.
class ProjectFiles {
 public:
  explicit ProjectFiles(std::string directory) : dir_(std::move(directory)) {}
  // Writes text (UTF-8, "\n" line ends) as Windows-1252 with CR LF; false
  // (and the failure noted) when the file cannot be written.
  bool Write(const std::string& name, const std::string& text);
  int Status() const { return failed_; }
  const std::string& Error() const { return error_; }

 private:
  std::string dir_;
  int failed_ = 0;
  std::string error_;
};

class CTQVBCodeNFrms {
 public:
  explicit CTQVBCodeNFrms(CTQFormGen* gen) : gen_(gen) {}
  virtual ~CTQVBCodeNFrms() = default;
  void GenerateCodeNFrms(ProjectFiles& out);
  void GenerateVarFrms(ProjectFiles& out);
  void Generate32BitVBCode(ProjectFiles& out);
  // Section 412: lays out every element and appends its control.
  void GenerateFieldLayOutSection(const tagFormGenInfo& entry, std::string& text);
  // The text of Window1.frm (Visual Basic 4 or 5).
  std::string MainFormText(bool vb5);

 private:
  CTQFormGen* gen_;
};

class CTQVBProject {
 public:
  explicit CTQVBProject(CTQFormGen* gen) : gen_(gen) {}
  virtual ~CTQVBProject() = default;
  void GenerateProject(ProjectFiles& out);
  void Generate32BitVBProject(ProjectFiles& out);

 private:
  void Write(const tagFormGenInfo* table, bool vb5, ProjectFiles& out);
  CTQFormGen* gen_;
};

// The name an element's controls and property carry: its adjusted name as
// an identifier.
std::string ControlName(const CTQFormGenField& f);

}  // namespace formgen
