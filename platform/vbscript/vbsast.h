// The syntax tree the parser builds and the interpreter walks: expressions,
// statements, procedures and one parsed program.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/vbscript/vbserrors.h"
#include "platform/vbscript/vbsoperators.h"
#include "platform/vbscript/vbsvariant.h"

namespace tqvbs {

struct Pos {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

enum class ExprKind {
  Literal,  // a constant written in the script
  Name,     // identifier, with or without an argument list
  Member,   // object.name, with or without an argument list
  Unary,    // '-' or Not
  Binary,
  New,         // New ClassName: name holds the class
  WithObject,  // the subject of the innermost With, before a leading '.'
};

struct Expr {
  ExprKind kind = ExprKind::Literal;
  Pos pos;
  Variant literal;
  bool numericLiteral = false;  // a number written in the script: a '-' before it folds into it
  std::string name;             // lower case
  std::string display;          // as written, for messages
  bool hasArgs = false;         // an argument list in parentheses follows the name
  std::vector<ExprPtr> args;
  ExprPtr object;               // Member: the object expression
  bool parenthesized = false;   // written inside parentheses: passes by value
  bool negate = false;          // Unary: '-' when true, Not when false
  BinaryOp op = BinaryOp::Add;
  ExprPtr lhs, rhs;             // Unary uses lhs
  int depth = 1;                // height of operator and member chains below and with this node
};

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;
using Block = std::vector<StmtPtr>;

enum class StmtKind {
  Dim, ReDim, Const, Assign, Set, Call, If, Select, For, ForEach, Do, While, Exit,
  OnErrorResumeNext, OnErrorGoto0, Erase, Randomize, With,
};

enum class ExitKind { Do, For, Function, Sub, Property };

struct DimItem {
  std::string name;
  std::string display;
  bool isArray = false;
  std::vector<ExprPtr> bounds;  // empty with isArray: a dynamic array
  Pos pos;
};

struct IfArm {
  ExprPtr condition;
  Block body;
};

struct CaseArm {
  std::vector<ExprPtr> values;
  Block body;
};

struct Stmt {
  StmtKind kind;
  Pos pos;
  std::vector<DimItem> items;  // Dim, ReDim, Const (bounds[0] is the value), Erase
  bool preserve = false;       // ReDim Preserve
  ExprPtr target;              // Assign, Set, Call; For: none
  ExprPtr value;               // Assign/Set value; Select/ForEach/Do/While subject; Randomize seed
  std::vector<IfArm> arms;     // If
  std::vector<CaseArm> cases;  // Select
  Block elseBody;
  bool hasElse = false;
  std::string var, varDisplay; // For, For Each
  ExprPtr from, to, step;
  Block body;
  bool conditionAtTop = true;  // Do
  bool until = false;          // Do ... Until
  ExitKind exitKind = ExitKind::Do;
  // With: value is the subject, body the statements.

  explicit Stmt(StmtKind k) : kind(k) {}
};

struct Param {
  std::string name;
  std::string display;
  bool byRef = true;
};

struct Program;
struct ClassDef;

enum class ProcKind { Function, Sub, PropertyGet, PropertyLet, PropertySet };

struct Procedure {
  std::string name;
  std::string display;
  ProcKind procKind = ProcKind::Sub;
  bool isFunction = false;  // gives a value: Function and Property Get
  bool isPublic = true;
  bool isDefault = false;
  const ClassDef* owner = nullptr;  // the class of a method
  std::vector<Param> params;
  Block body;
  Pos pos;
  const Program* program = nullptr;
  // Every Dim of the body: the variables exist from the start of a call.
  std::vector<const DimItem*> declarations;
};

// A field of a class: public or private, a plain variable or a fixed array.
struct FieldDef {
  std::string name;
  std::string display;
  bool isPublic = true;
  bool isArray = false;
  std::vector<std::int32_t> bounds;  // empty with isArray: a dynamic array
};

struct ClassDef {
  std::string name;
  std::string display;
  Pos pos;
  std::vector<FieldDef> fields;
  std::vector<std::unique_ptr<Procedure>> methods;

  std::int32_t FieldIndex(const std::string& lowerName) const {
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].name == lowerName) return static_cast<std::int32_t>(i);
    return -1;
  }
  // The method of that name; for properties the one of the wanted kind.
  const Procedure* Method(const std::string& lowerName, bool forWrite, bool setForm = false) const {
    const Procedure* otherForm = nullptr;
    for (const auto& m : methods) {
      if (m->name != lowerName) continue;
      bool writes = m->procKind == ProcKind::PropertyLet || m->procKind == ProcKind::PropertySet;
      if (writes != forWrite) continue;
      if (!forWrite || (m->procKind == ProcKind::PropertySet) == setForm) return m.get();
      otherForm = m.get();
    }
    return otherForm;
  }
  const Procedure* DefaultMethod() const {
    for (const auto& m : methods)
      if (m->isDefault && m->procKind != ProcKind::PropertyLet && m->procKind != ProcKind::PropertySet) return m.get();
    return nullptr;
  }
};

struct Program {
  std::shared_ptr<const SourceText> source;
  bool optionExplicit = false;
  std::vector<std::unique_ptr<Procedure>> procedures;
  std::vector<std::unique_ptr<ClassDef>> classes;
  Block body;
  // Every Dim outside procedures: the variables exist before the first statement runs.
  std::vector<const DimItem*> declarations;
};

}  // namespace tqvbs
