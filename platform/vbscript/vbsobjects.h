// Objects a script creates itself: instances of its own classes, references
// to its procedures (GetRef), Scripting.Dictionary and RegExp with its match
// collections. All stay inside the process: none reaches files, processes or
// the network.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vbscript/vbsast.h"
#include "platform/vbscript/vbsvariant.h"

namespace tqvbs {

class Interpreter;
struct Variable;

// Lets objects that outlive their interpreter see that it is gone.
struct InterpreterLink {
  Interpreter* interp = nullptr;
};

// One instance of a class the script defined.
class ClassInstance : public Object, public std::enable_shared_from_this<ClassInstance> {
 public:
  ClassInstance(const ClassDef& def, std::shared_ptr<InterpreterLink> link);
  ~ClassInstance() override;

  std::string TypeName() const override { return def_.display; }
  bool Get(Interpreter& interp, std::string_view lowerName, std::vector<Variant>& args, Variant& out) override;
  bool Put(Interpreter& interp, std::string_view lowerName, std::vector<Variant>& args, const Variant& value) override;

  void Release() override;

  const ClassDef& Def() const { return def_; }
  Variable* Field(const std::string& lowerName);
  bool initialized = false;  // Class_Initialize ran: Class_Terminate may run

 private:
  const ClassDef& def_;
  std::shared_ptr<InterpreterLink> link_;
  std::vector<Variable> fields_;
};

// What GetRef gives: a procedure called through the object's default member.
class ProcedureRef : public Object {
 public:
  ProcedureRef(const Procedure& proc, std::shared_ptr<InterpreterLink> link) : proc_(proc), link_(std::move(link)) {}
  std::string TypeName() const override { return "Object"; }
  bool Get(Interpreter& interp, std::string_view lowerName, std::vector<Variant>& args, Variant& out) override;
  bool Put(Interpreter&, std::string_view, std::vector<Variant>&, const Variant&) override { return false; }

 private:
  const Procedure& proc_;
  std::shared_ptr<InterpreterLink> link_;
};

// The objects CreateObject may make, by their class name
// ("Scripting.Dictionary", "VBScript.RegExp"); null for every other name.
std::shared_ptr<Object> CreateInProcessObject(std::string_view progId);
std::shared_ptr<Object> NewRegExp();
std::shared_ptr<Object> NewDictionary();

}  // namespace tqvbs
