// Recursive-descent parser with the language's operator precedence:
// ^, unary -, * /, \, Mod, + -, &, comparisons and Is, Not, And, Or, Xor, Eqv, Imp.
#include "platform/vbscript/vbsparser.h"

#include <functional>
#include <unordered_set>

#include "platform/vbscript/vbscoerce.h"
#include "platform/vbscript/vbslexer.h"
#include "platform/vbscript/vbsstack.h"

namespace tqvbs {
namespace {

// Words that can never name a variable or procedure.
bool IsReserved(const std::string& w) {
  // Looked up with the token's lower-case spelling, so entries must be lower case. Words such as
  // step, preserve, property, default and error are left out: the grammar recognises them by
  // position, and ExpectName still accepts them as names.
  static const std::unordered_set<std::string> kWords = {
      "and", "call", "case", "class", "const", "dim", "do", "each", "else", "elseif", "empty", "end",
      "eqv", "erase", "exit", "false", "for", "function", "if", "imp", "in", "is", "loop", "mod",
      "new", "next", "not", "nothing", "null", "on", "or", "private", "public", "redim", "select",
      "set", "sub", "then", "to", "true", "until", "wend", "while", "with", "xor"};
  return kWords.count(w) != 0;
}

// Bounds both the live recursion counted by DepthGuard and the depth stored on expression nodes by
// CheckDepth. A pair of parentheses costs two levels, one in ParseExpr and one in ParsePrimary. A
// top-level "x = (...1...)" therefore uses 1 + 2(n + 1) levels for n pairs: 198 pairs give 399 and
// pass, 199 give 401 and fail.
constexpr int kMaxNesting = 400;

// Turns the token list into a tree in one forward pass, with a single step back in
// ParseAssignOrCall. ParseBlock drives statements and stops in front of a closing word, which the
// method that opened the block then checks and consumes. Expressions descend through one method
// per precedence level, from ParseImp down to ParsePrimary. The counters for loops, With and
// one-line If tell lower methods what surrounds them, so they must be raised and lowered around
// exactly the body they describe. An object serves one parse.
class Parser {
 public:
  // Scan is given the member src_, not the parameter, because the parameter has already been moved
  // from by then.
  explicit Parser(std::shared_ptr<const SourceText> source) : src_(std::move(source)), toks_(Scan(src_)) {}

  std::unique_ptr<tqvbs::Program> ParseWhole() {
    auto prog = std::make_unique<tqvbs::Program>();
    prog->source = src_;
    // Procedures keep this raw pointer as their program. It stays valid after the return because
    // the Program lives on the heap and only its unique_ptr moves.
    program_ = prog.get();
    declarations_ = &prog->declarations;
    // The global scope, which has to exist before the first Declare looks at scopes_.back().
    scopes_.emplace_back();
    // The terminator is never true, so the top-level block runs to the end of the input. The true
    // argument is what lets procedures and classes appear here.
    prog->body = ParseBlock([](const Parser&) { return false; }, true);
    if (Cur().kind != TokKind::End) Fail(kErrExpStatement);
    return prog;
  }

  // Parses a lone expression, with blank lines or colons allowed around it. program_,
  // declarations_ and scopes_ stay unset, which works because no expression method touches them;
  // an expression rule that needed them would have to set them up here first.
  ParsedExpression Expression() {
    ParsedExpression out;
    out.source = src_;
    SkipSeparators();
    out.expr = ParseExpr();
    SkipSeparators();
    if (Cur().kind != TokKind::End) Fail(kErrExpEndOfStatement);
    return out;
  }

 private:
  using Terminator = std::function<bool(const Parser&)>;

  const Token& Cur() const { return toks_[i_]; }
  // Clamped to the last token, so looking ahead near the end of the input gives that token again
  // instead of reading past the list.
  const Token& Ahead(std::size_t n) const { return toks_[std::min(i_ + n, toks_.size() - 1)]; }
  void Next() {
    // Stays on the last token once it is reached. Cur() is therefore valid after any number of
    // calls, and loops have to test for TokKind::End themselves to finish.
    if (i_ + 1 < toks_.size()) ++i_;
  }
  // Keywords arrive as ordinary identifiers and are matched on their lower-case form, so w must be
  // written in lower case. This is what makes "END IF" and "End If" equal.
  bool IsWord(const char* w, std::size_t ahead = 0) const {
    const Token& t = Ahead(ahead);
    return t.kind == TokKind::Ident && t.lower == w;
  }
  bool IsOp(const char* op) const { return Cur().kind == TokKind::Op && Cur().text == op; }
  // The Accept methods consume the token on a match and leave the position alone otherwise; the
  // Expect methods raise the given error instead of returning false.
  bool AcceptWord(const char* w) {
    if (!IsWord(w)) return false;
    Next();
    return true;
  }
  bool AcceptOp(const char* op) {
    if (!IsOp(op)) return false;
    Next();
    return true;
  }
  void ExpectWord(const char* w, std::int32_t err) {
    if (!AcceptWord(w)) Fail(err);
  }
  void ExpectOp(const char* op, std::int32_t err) {
    if (!AcceptOp(op)) Fail(err);
  }
  // Reports the position of the current token, so a check has to run before Next() if the error is
  // to point at the offending word. Errors about an earlier place call ThrowCompile directly with
  // a saved position.
  [[noreturn]] void Fail(std::int32_t err) const { ThrowCompile(err, Cur().line, Cur().column, src_); }
  Pos Here() const { return Pos{Cur().line, Cur().column}; }

  bool AtEndOfStatement() const {
    // Else ends a statement only while a one-line If is open: in "If a Then f 1 Else g 2" the
    // arguments of f stop at Else. Elsewhere the word is left for the block's terminator to
    // recognise.
    TokKind k = Cur().kind;
    return k == TokKind::Newline || k == TokKind::Colon || k == TokKind::End || (singleLineIf_ > 0 && IsWord("else"));
  }
  void SkipSeparators() {
    while (Cur().kind == TokKind::Newline || Cur().kind == TokKind::Colon) Next();
  }
  void EndStatement() {
    // Checks without consuming, so the separator, or the Else of a one-line If, is still there for
    // the caller.
    if (!AtEndOfStatement()) Fail(kErrExpEndOfStatement);
  }

  std::string ExpectName(std::string* display = nullptr) {
    // Both a non-identifier and a reserved word give the same error, raised while the bad token is
    // still current.
    if (Cur().kind != TokKind::Ident || IsReserved(Cur().lower)) Fail(kErrExpIdent);
    std::string n = Cur().lower;
    if (display) *display = Cur().text;
    Next();
    return n;
  }

  void Declare(const std::string& name, Pos at) {
    // Looks at the innermost scope alone, so a local may reuse a global name. Blocks such as If or
    // For open no scope: a Dim inside them clashes with a parameter or an earlier Dim of the same
    // procedure.
    if (!scopes_.back().insert(name).second) ThrowCompile(kErrNameRedefined, at.line, at.column, src_);
  }

  // Collects statements until done holds or the input ends. The closing word is not consumed, and
  // running out of input is not an error here: the caller finds its closing word absent and raises
  // the error that fits the construct.
  Block ParseBlock(const Terminator& done, bool topLevel) {
    Block body;
    for (;;) {
      SkipSeparators();
      // Tested before a statement is tried, since closing words such as End, Else or Next are
      // reserved and ParseStatement would reject them.
      if (Cur().kind == TokKind::End || done(*this)) return body;
      // Public and Private need one word of look-ahead: "Public Sub f" is a procedure, while
      // "Public x" falls through to ParseStatement and is read as a Dim.
      if (topLevel && (IsWord("function") || IsWord("sub") ||
                       ((IsWord("public") || IsWord("private")) && (IsWord("function", 1) || IsWord("sub", 1))))) {
        bool isPublic = !IsWord("private");
        if (IsWord("public") || IsWord("private")) Next();
        ParseProcedure(nullptr, isPublic, false);
        // ParseProcedure and ParseClass have already checked the end of their last line, so the
        // check at the bottom of the loop is skipped.
        continue;
      }
      if (topLevel && IsWord("class")) {
        ParseClass();
        continue;
      }
      // A null result means the statement left nothing to run, as with Option Explicit, and is not
      // stored.
      if (StmtPtr s = ParseStatement()) body.push_back(std::move(s));
      EndStatement();
    }
  }

  // The lambda keeps the pointer, not a copy of the text, so word must outlive the terminator;
  // string literals do.
  static Terminator EndOf(const char* word) {
    return [word](const Parser& p) { return p.IsWord("end") && p.IsWord(word, 1); };
  }

  // Class Name ... End Class: fields (Dim, Public, Private) and methods
  // (Function, Sub, Property Get/Let/Set), each public unless Private.
  void ParseClass() {
    Next();
    auto cls = std::make_unique<ClassDef>();
    cls->pos = Here();
    cls->name = ExpectName(&cls->display);
    for (const auto& c : program_->classes)
      if (c->name == cls->name) Fail(kErrNameRedefined);
    EndStatement();
    // Field names get a scope of their own, so a field may share its name with a global variable.
    // It is popped once End Class has been read.
    scopes_.emplace_back();
    for (;;) {
      SkipSeparators();
      if (Cur().kind == TokKind::End) Fail(kErrExpEnd);
      if (IsWord("end") && IsWord("class", 1)) break;
      // Two flags are needed because members are public by default, yet a bare name without Dim,
      // Public or Private is not a field declaration.
      bool isPublic = true, explicitVisibility = false;
      if (IsWord("public") || IsWord("private")) {
        isPublic = IsWord("public");
        explicitVisibility = true;
        Next();
      } else if (IsWord("dim")) {
        Next();
        ParseFields(*cls, true);
        EndStatement();
        continue;
      }
      bool isDefault = false;
      // Default is read as a keyword only after a written Public. After Private it is left in
      // place and taken as a field name.
      if (isPublic && explicitVisibility && IsWord("default")) {
        isDefault = true;
        Next();
      }
      if (IsWord("function") || IsWord("sub") || IsWord("property")) {
        ParseProcedure(cls.get(), isPublic, isDefault);
        continue;
      }
      // What remains must be a field list, and that needs a visibility word in front and no
      // Default.
      if (!explicitVisibility || isDefault) Fail(kErrExpStatement);
      ParseFields(*cls, isPublic);
      EndStatement();
    }
    Next();
    Next();
    scopes_.pop_back();
    // Added only now, so the duplicate check at the top compares against the classes completed
    // before this one.
    program_->classes.push_back(std::move(cls));
    EndStatement();
  }

  void ParseFields(ClassDef& cls, bool isPublic) {
    // One pass per name in the list. "Public a(3, 4), b()" gives a the bounds 3 and 4, and b
    // isArray with no bounds at all.
    do {
      FieldDef f;
      Pos at = Here();
      f.name = ExpectName(&f.display);
      f.isPublic = isPublic;
      Declare(f.name, at);
      if (AcceptOp("(")) {
        f.isArray = true;
        if (!IsOp(")")) {
          do {
            // A bound has to be a number token. A constant's name is refused, and so is "-1",
            // because its sign is a separate operator token.
            if (Cur().kind != TokKind::Number) Fail(kErrExpInteger);
            f.bounds.push_back(ToLong(Cur().value));
            Next();
          } while (AcceptOp(","));
        }
        ExpectOp(")", kErrExpRParen);
      }
      cls.fields.push_back(std::move(f));
    } while (AcceptOp(","));
  }

  // At the word Function, Sub or Property; visibility already read.
  void ParseProcedure(ClassDef* cls, bool isPublic, bool isDefault) {
    auto proc = std::make_unique<Procedure>();
    // Sub is the assumed kind; the Function and Property branches replace the closing word and its
    // error together, so the two always match.
    const char* endWord = "sub";
    std::int32_t endErr = kErrExpSub;
    if (IsWord("function")) {
      proc->procKind = ProcKind::Function;
      endWord = "function";
      endErr = kErrExpFunction;
    } else if (IsWord("property")) {
      Next();
      if (IsWord("get")) proc->procKind = ProcKind::PropertyGet;
      else if (IsWord("let")) proc->procKind = ProcKind::PropertyLet;
      else if (IsWord("set")) proc->procKind = ProcKind::PropertySet;
      else Fail(kErrExpStatement);
      endWord = "property";
      endErr = kErrExpProperty;
    }
    Next();
    // Function and Property Get are the two kinds treated as giving back a value.
    bool isFunction = proc->procKind == ProcKind::Function || proc->procKind == ProcKind::PropertyGet;
    proc->pos = Here();
    proc->isFunction = isFunction;
    proc->isPublic = isPublic;
    proc->isDefault = isDefault;
    proc->owner = cls;
    proc->program = program_;
    proc->name = ExpectName(&proc->display);
    if (cls) {
      // Get, Let and Set of one property may share a name, but the same kind twice may not, and a
      // Function or Sub clashes with any method of that name. The < test depends on those two
      // coming before PropertyGet in ProcKind.
      for (const auto& p : cls->methods)
        if (p->name == proc->name && (p->procKind == proc->procKind ||
                                      p->procKind < ProcKind::PropertyGet || proc->procKind < ProcKind::PropertyGet))
          Fail(kErrNameRedefined);
      if (cls->FieldIndex(proc->name) >= 0) Fail(kErrNameRedefined);
    } else {
      for (const auto& p : program_->procedures)
        if (p->name == proc->name) Fail(kErrNameRedefined);
    }
    // Parameters and the body's Dims share this scope, so "Sub f(x)" followed by "Dim x" in the
    // body is reported as a redefinition.
    scopes_.emplace_back();
    if (AcceptOp("(")) {
      if (!IsOp(")")) {
        do {
          Param prm;
          // Only ByVal changes the flag. ByRef is merely skipped, so writing it or leaving it out
          // both keep Param's default.
          if (AcceptWord("byval")) prm.byRef = false;
          else AcceptWord("byref");
          Pos at = Here();
          prm.name = ExpectName(&prm.display);
          Declare(prm.name, at);
          // Empty parentheses after a parameter name are accepted and leave no trace in the Param.
          if (AcceptOp("(")) ExpectOp(")", kErrExpRParen);
          proc->params.push_back(std::move(prm));
        } while (AcceptOp(","));
      }
      ExpectOp(")", kErrExpRParen);
    }
    EndStatement();
    int savedDo = doDepth_, savedFor = forDepth_;
    // The body starts with no enclosing loop, so Exit Do or Exit For inside it needs a loop within
    // the same procedure.
    doDepth_ = forDepth_ = 0;
    procKind_ = proc->procKind == ProcKind::Function ? 1 : proc->procKind == ProcKind::Sub ? 2 : 3;
    // Let and Set receive the assigned value as a parameter, so an empty parameter list cannot
    // work.
    if ((proc->procKind == ProcKind::PropertyLet || proc->procKind == ProcKind::PropertySet) && proc->params.empty())
      Fail(kErrWrongArgs);
    std::vector<const DimItem*>* savedDecl = declarations_;
    // Dims met in the body are recorded on this procedure instead of the program; the saved
    // pointer is put back after the closing line.
    declarations_ = &proc->declarations;
    int savedWith = withDepth_;
    withDepth_ = 0;
    proc->body = ParseBlock(EndOf(endWord), false);
    withDepth_ = savedWith;
    // The block ended either at its own End or because the input ran out. This catches the second
    // case.
    if (!IsWord("end")) Fail(kErrExpEnd);
    Next();
    ExpectWord(endWord, endErr);
    // Back to global level. A plain reset is enough because procedures do not nest: ParseStatement
    // refuses Function and Sub inside a body.
    procKind_ = 0;
    declarations_ = savedDecl;
    doDepth_ = savedDo;
    forDepth_ = savedFor;
    scopes_.pop_back();
    if (cls) cls->methods.push_back(std::move(proc));
    else program_->procedures.push_back(std::move(proc));
    EndStatement();
  }

  StmtPtr NewStmt(StmtKind k) {
    auto s = std::make_unique<Stmt>(k);
    // Takes the current token's position, so callers create the statement before stepping over its
    // keyword.
    s->pos = Here();
    return s;
  }

  StmtPtr ParseStatement() {
    // Nested blocks recurse through this method, so each level of If, For or With is counted
    // against kMaxNesting here.
    DepthGuard guard(*this);
    // Inside With a statement may begin with a dot, as in ".Name = 1"; this has to come before the
    // identifier check, which would reject it.
    if (withDepth_ > 0 && IsOp(".")) return ParseAssignOrCall();
    if (Cur().kind != TokKind::Ident) Fail(kErrExpStatement);
    const std::string& w = Cur().lower;
    // Public and Private declare variables at global level only. Inside a procedure they drop
    // through to the reserved-word check and fail.
    if (w == "dim" || ((w == "public" || w == "private") && procKind_ == 0)) return ParseDim();
    if (w == "redim") return ParseReDim();
    if (w == "const") return ParseConst();
    if (w == "set") return ParseSet();
    if (w == "call") return ParseCallStatement();
    if (w == "if") return ParseIf();
    if (w == "select") return ParseSelect();
    if (w == "for") return ParseFor();
    if (w == "do") return ParseDo();
    if (w == "while") return ParseWhile();
    if (w == "with") return ParseWith();
    // Classes at top level are taken by ParseBlock before this point, so reaching the word here
    // means it stands inside another construct.
    if (w == "class") Fail(kErrSyntax);
    if (w == "exit") return ParseExit();
    if (w == "on") return ParseOnError();
    if (w == "erase") return ParseErase();
    if (w == "option") {
      Next();
      ExpectWord("explicit", kErrExpStatement);
      program_->optionExplicit = true;
      return nullptr;
    }
    if (w == "randomize") {
      auto s = NewStmt(StmtKind::Randomize);
      Next();
      // The seed is optional; without one, value stays null.
      if (!AtEndOfStatement()) s->value = ParseExpr();
      return s;
    }
    if (w == "function" || w == "sub") Fail(kErrSyntax);
    if (IsReserved(w)) Fail(kErrExpStatement);
    return ParseAssignOrCall();
  }

  StmtPtr ParseDim() {
    auto s = NewStmt(StmtKind::Dim);
    Next();
    do {
      DimItem item;
      item.pos = Here();
      item.name = ExpectName(&item.display);
      Declare(item.name, item.pos);
      if (AcceptOp("(")) {
        item.isArray = true;
        if (!IsOp(")")) {
          do {
            if (Cur().kind != TokKind::Number) Fail(kErrExpInteger);
            // The number is wrapped in a literal node so that Dim and ReDim bounds have the same
            // type, although Dim accepts nothing but number tokens.
            auto e = std::make_unique<Expr>();
            e->kind = ExprKind::Literal;
            e->literal = Cur().value;
            e->pos = Here();
            Next();
            item.bounds.push_back(std::move(e));
          } while (AcceptOp(","));
        }
        ExpectOp(")", kErrExpRParen);
      }
      s->items.push_back(std::move(item));
    } while (AcceptOp(","));
    // The pointers are taken after the list is complete, because growing s->items would move the
    // elements and leave earlier pointers dangling. They stay valid later since the Stmt is on the
    // heap and only its owner moves. Nothing may add to or remove from items after this.
    for (const DimItem& item : s->items) declarations_->push_back(&item);
    return s;
  }

  StmtPtr ParseReDim() {
    auto s = NewStmt(StmtKind::ReDim);
    Next();
    s->preserve = AcceptWord("preserve");
    do {
      DimItem item;
      item.pos = Here();
      // Unlike Dim, the name is not passed to Declare, so resizing an array that is already
      // declared raises no redefinition error.
      item.name = ExpectName(&item.display);
      item.isArray = true;
      ExpectOp("(", kErrExpLParen);
      // At least one bound is required, and it may be any expression: "ReDim a(n + 1)" is valid,
      // while "ReDim a()" fails at the closing parenthesis.
      do item.bounds.push_back(ParseExpr());
      while (AcceptOp(","));
      ExpectOp(")", kErrExpRParen);
      s->items.push_back(std::move(item));
    } while (AcceptOp(","));
    return s;
  }

  StmtPtr ParseConst() {
    auto s = NewStmt(StmtKind::Const);
    Next();
    do {
      DimItem item;
      item.pos = Here();
      item.name = ExpectName(&item.display);
      Declare(item.name, item.pos);
      ExpectOp("=", kErrExpEquals);
      // The constant's value is kept as the single entry of bounds, as DimItem is reused here;
      // code reading a Const statement finds it in bounds[0].
      item.bounds.push_back(ParseExpr());
      s->items.push_back(std::move(item));
    } while (AcceptOp(","));
    return s;
  }

  StmtPtr ParseErase() {
    auto s = NewStmt(StmtKind::Erase);
    Next();
    do {
      DimItem item;
      item.pos = Here();
      item.name = ExpectName(&item.display);
      s->items.push_back(std::move(item));
    } while (AcceptOp(","));
    return s;
  }

  StmtPtr ParseSet() {
    auto s = NewStmt(StmtKind::Set);
    Next();
    // ParseTarget stops in front of "=", whereas ParseExpr would have taken it as a comparison.
    s->target = ParseTarget();
    ExpectOp("=", kErrExpEquals);
    s->value = ParseExpr();
    return s;
  }

  StmtPtr ParseCallStatement() {
    auto s = NewStmt(StmtKind::Call);
    Next();
    s->target = ParseTarget();
    return s;
  }

  // identifier { .member | (args) }, or inside With a leading .member
  ExprPtr ParseTarget() {
    // The dot is not consumed here. ParsePostfix sees it and builds the member access on top of
    // the With object.
    if (withDepth_ > 0 && IsOp(".")) return ParsePostfix(WithObject());
    if (Cur().kind != TokKind::Ident || IsReserved(Cur().lower)) Fail(kErrExpIdent);
    auto e = std::make_unique<Expr>();
    e->kind = ExprKind::Name;
    e->pos = Here();
    e->name = Cur().lower;
    e->display = Cur().text;
    Next();
    return ParsePostfix(std::move(e));
  }

  // Decides between assignment and call only after the target has been read, since "a(1) = 2" and
  // "a (1), 2" begin alike.
  StmtPtr ParseAssignOrCall() {
    Pos start = Here();
    ExprPtr lhs = ParseTarget();
    if (AcceptOp("=")) {
      auto s = std::make_unique<Stmt>(StmtKind::Assign);
      s->pos = start;
      s->target = std::move(lhs);
      s->value = ParseExpr();
      return s;
    }
    auto s = std::make_unique<Stmt>(StmtKind::Call);
    s->pos = start;
    if (AtEndOfStatement()) {
      // A call without Call may not enclose several arguments: "f (a, b)" is an error, reported at
      // the opening parenthesis rather than at the end of the line.
      if (lhs->hasArgs && lhs->args.size() > 1) ThrowCompile(kErrParensOnSub, lastArgsOpen_.line, lastArgsOpen_.column, src_);
      // "f (x)" gets the same mark that ParsePrimary puts on a parenthesized expression. "Call
      // f(x)" goes through ParseCallStatement and is not marked.
      if (lhs->hasArgs && lhs->args.size() == 1) lhs->args[0]->parenthesized = true;
      s->target = std::move(lhs);
      return s;
    }
    // Arguments without parentheses: "name a, b". An argument list already
    // taken for the name was really the start of the first argument.
    if (lhs->hasArgs) {
      // Goes back to the opening parenthesis and reads it again as part of an expression. In "f
      // (1) + 2", ParseTarget took (1) as the argument list; after the step back the one argument
      // is (1) + 2. The index belongs to the target's last list because ParseArgs records it after
      // any nested ones.
      i_ = lastArgsOpenIndex_;
      lhs->hasArgs = false;
      lhs->args.clear();
    }
    lhs->hasArgs = true;
    do lhs->args.push_back(ParseExpr());
    while (AcceptOp(","));
    s->target = std::move(lhs);
    return s;
  }

  // Asked right after Then: a line break there starts the block form, and anything else on the
  // line, even a colon, starts the one-line form.
  bool IsBlockIfEnd() const { return Cur().kind == TokKind::Newline || Cur().kind == TokKind::End; }

  StmtPtr ParseIf() {
    auto s = NewStmt(StmtKind::If);
    Next();
    IfArm first;
    first.condition = ParseExpr();
    ExpectWord("then", kErrExpThen);
    if (!IsBlockIfEnd()) {
      // One-line If: statements separated by ':', an optional Else part.
      ++singleLineIf_;
      // Parsed while singleLineIf_ is above zero, which lets Else end a statement. In "If a Then
      // If b Then x Else y" the inner If reads the Else first, so it belongs to b.
      first.body = ParseLineStatements();
      s->arms.push_back(std::move(first));
      if (AcceptWord("else")) {
        s->hasElse = true;
        s->elseBody = ParseLineStatements();
      }
      --singleLineIf_;
      // A closing End If on the same line is optional after the one-line form.
      if (IsWord("end") && IsWord("if", 1)) {
        Next();
        Next();
      }
      return s;
    }
    auto armEnd = [](const Parser& p) {
      return p.IsWord("elseif") || p.IsWord("else") || (p.IsWord("end") && p.IsWord("if", 1));
    };
    // Stops in front of ElseIf, Else or End If, and the loop below decides which of them it was.
    first.body = ParseBlock(armEnd, false);
    s->arms.push_back(std::move(first));
    for (;;) {
      if (AcceptWord("elseif")) {
        IfArm arm;
        arm.condition = ParseExpr();
        ExpectWord("then", kErrExpThen);
        arm.body = ParseBlock(armEnd, false);
        s->arms.push_back(std::move(arm));
        continue;
      }
      if (AcceptWord("else")) {
        s->hasElse = true;
        // Only End If closes the Else part, so a further ElseIf or Else is met as a statement and
        // rejected as a reserved word.
        s->elseBody = ParseBlock(EndOf("if"), false);
      }
      break;
    }
    if (!IsWord("end")) Fail(kErrExpEnd);
    Next();
    ExpectWord("if", kErrExpIf);
    return s;
  }

  // Reads colon-separated statements and stops before the line break, Else or End If without
  // consuming it. The line break must remain, as the caller's end-of-statement check relies on it.
  Block ParseLineStatements() {
    Block body;
    int saved = singleLineIf_;
    for (;;) {
      while (Cur().kind == TokKind::Colon) Next();
      if (Cur().kind == TokKind::Newline || Cur().kind == TokKind::End || IsWord("else") ||
          (IsWord("end") && IsWord("if", 1)))
        break;
      if (StmtPtr st = ParseStatement()) body.push_back(std::move(st));
      singleLineIf_ = saved;
      EndStatement();
    }
    return body;
  }

  StmtPtr ParseSelect() {
    auto s = NewStmt(StmtKind::Select);
    Next();
    ExpectWord("case", kErrExpCase);
    s->value = ParseExpr();
    EndStatement();
    // Blank lines may stand between the Select line and its first Case.
    SkipSeparators();
    auto caseEnd = [](const Parser& p) { return p.IsWord("case") || (p.IsWord("end") && p.IsWord("select", 1)); };
    while (AcceptWord("case")) {
      if (AcceptWord("else")) {
        s->hasElse = true;
        s->elseBody = ParseBlock(caseEnd, false);
        // Case Else has to be the last arm, so the loop is left even if another Case follows.
        break;
      }
      CaseArm arm;
      do arm.values.push_back(ParseExpr());
      while (AcceptOp(","));
      arm.body = ParseBlock(caseEnd, false);
      s->cases.push_back(std::move(arm));
    }
    // A Case still standing here follows Case Else, so End was expected; with anything else the
    // select lacks a Case or its closing line.
    if (!IsWord("end")) Fail(IsWord("case") ? kErrExpEnd : kErrExpCase);
    Next();
    ExpectWord("select", kErrExpSelect);
    return s;
  }

  StmtPtr ParseFor() {
    // For is stepped over before the statement is created, so its position is that of the loop
    // variable, not of the keyword.
    Next();
    auto nextEnd = [](const Parser& p) { return p.IsWord("next"); };
    if (AcceptWord("each")) {
      auto s = NewStmt(StmtKind::ForEach);
      s->var = ExpectName(&s->varDisplay);
      ExpectWord("in", kErrExpIn);
      s->value = ParseExpr();
      ++forDepth_;
      s->body = ParseBlock(nextEnd, false);
      --forDepth_;
      ExpectWord("next", kErrExpNext);
      // A name after Next is optional and is skipped without being compared with the loop
      // variable. The second test matters in a one-line If, where Else is also an identifier token
      // and must not be swallowed.
      if (Cur().kind == TokKind::Ident && !AtEndOfStatement()) Next();
      return s;
    }
    auto s = NewStmt(StmtKind::For);
    // Checked ahead of ExpectName so that a bad loop variable gets its own error instead of the
    // general one for a missing identifier.
    if (Cur().kind != TokKind::Ident || IsReserved(Cur().lower)) Fail(kErrInvalidForVar);
    s->var = ExpectName(&s->varDisplay);
    ExpectOp("=", kErrExpEquals);
    s->from = ParseExpr();
    ExpectWord("to", kErrExpTo);
    s->to = ParseExpr();
    if (AcceptWord("step")) s->step = ParseExpr();
    ++forDepth_;
    s->body = ParseBlock(nextEnd, false);
    --forDepth_;
    ExpectWord("next", kErrExpNext);
    if (Cur().kind == TokKind::Ident && !AtEndOfStatement()) Next();
    return s;
  }

  StmtPtr ParseDo() {
    auto s = NewStmt(StmtKind::Do);
    Next();
    if (IsWord("while") || IsWord("until")) {
      s->until = IsWord("until");
      Next();
      s->value = ParseExpr();
    } else if (!AtEndOfStatement()) {
      Fail(kErrExpWhileUntil);
    }
    ++doDepth_;
    s->body = ParseBlock([](const Parser& p) { return p.IsWord("loop"); }, false);
    --doDepth_;
    ExpectWord("loop", kErrExpLoop);
    if (IsWord("while") || IsWord("until")) {
      // The condition may stand at the top or at the bottom, not both. With neither, value stays
      // null and the loop has no condition of its own.
      if (s->value) Fail(kErrExpEndOfStatement);
      s->until = IsWord("until");
      Next();
      s->conditionAtTop = false;
      s->value = ParseExpr();
    }
    return s;
  }

  ExprPtr WithObject() {
    auto e = std::make_unique<Expr>();
    e->kind = ExprKind::WithObject;
    e->pos = Here();
    return e;
  }

  StmtPtr ParseWith() {
    auto s = NewStmt(StmtKind::With);
    Next();
    s->value = ParseExpr();
    EndStatement();
    ++withDepth_;
    s->body = ParseBlock(EndOf("with"), false);
    --withDepth_;
    if (!IsWord("end")) Fail(kErrExpEnd);
    Next();
    ExpectWord("with", kErrExpWith);
    return s;
  }

  StmtPtr ParseWhile() {
    auto s = NewStmt(StmtKind::While);
    Next();
    s->value = ParseExpr();
    // The loop counters are left alone: While ... Wend has no Exit form, so Exit Do inside it
    // still needs a surrounding Do.
    s->body = ParseBlock([](const Parser& p) { return p.IsWord("wend"); }, false);
    ExpectWord("wend", kErrExpWend);
    return s;
  }

  StmtPtr ParseExit() {
    auto s = NewStmt(StmtKind::Exit);
    Next();
    if (IsWord("do")) {
      // The counter tells whether any enclosing loop is a Do, not whether the innermost one is:
      // Exit Do inside a For is accepted when that For stands within a Do.
      if (doDepth_ == 0) Fail(kErrInvalidExit);
      Next();
      s->exitKind = ExitKind::Do;
    } else if (IsWord("for")) {
      if (forDepth_ == 0) Fail(kErrInvalidExit);
      Next();
      s->exitKind = ExitKind::For;
    } else if (IsWord("function")) {
      if (procKind_ != 1) Fail(kErrInvalidExit);
      Next();
      s->exitKind = ExitKind::Function;
    } else if (IsWord("sub")) {
      if (procKind_ != 2) Fail(kErrInvalidExit);
      Next();
      s->exitKind = ExitKind::Sub;
    } else if (IsWord("property")) {
      // All three property kinds share the value 3, so Exit Property is valid in Get, Let and Set
      // alike.
      if (procKind_ != 3) Fail(kErrInvalidExit);
      Next();
      s->exitKind = ExitKind::Property;
    } else {
      Fail(kErrInvalidExit);
    }
    return s;
  }

  StmtPtr ParseOnError() {
    Pos p = Here();
    Next();
    ExpectWord("error", kErrSyntax);
    if (AcceptWord("resume")) {
      ExpectWord("next", kErrSyntax);
      auto s = std::make_unique<Stmt>(StmtKind::OnErrorResumeNext);
      s->pos = p;
      return s;
    }
    ExpectWord("goto", kErrSyntax);
    // Zero is the one accepted target, compared as written text, so "00" is refused.
    if (Cur().kind != TokKind::Number || Cur().text != "0") Fail(kErrSyntax);
    Next();
    auto s = std::make_unique<Stmt>(StmtKind::OnErrorGoto0);
    s->pos = p;
    return s;
  }

  // ---- expressions ----

  struct DepthGuard {
    Parser& p;
    explicit DepthGuard(Parser& parser) : p(parser) {
      // The count is shared by statements and expressions, and the stack is checked too because
      // frames may use it up before the limit is reached.
      if (++p.depth_ > kMaxNesting || StackIsLow()) {
        // Fail throws out of the constructor, so the destructor will not run and the count has to
        // be taken back by hand.
        --p.depth_;
        p.Fail(kErrOutOfStack);
      }
    }
    ~DepthGuard() { --p.depth_; }
  };

  // Operator chains are built in loops, so their depth is counted on the
  // nodes: evaluating and freeing the tree recurse that deep.
  void CheckDepth(Expr& e, int below) {
    // In "a + b + c" the node for a + b is one deeper than its deeper operand, and the outer node
    // one deeper again, although the parser itself did not recurse for the chain.
    e.depth = below + 1;
    if (e.depth > kMaxNesting) Fail(kErrOutOfStack);
  }

  ExprPtr MakeBinary(BinaryOp op, ExprPtr l, ExprPtr r, Pos pos) {
    auto e = std::make_unique<Expr>();
    // Depths are read before the operands are moved into the node, after which l and r are null.
    CheckDepth(*e, std::max(l->depth, r->depth));
    e->kind = ExprKind::Binary;
    e->op = op;
    e->pos = pos;
    e->lhs = std::move(l);
    e->rhs = std::move(r);
    return e;
  }

  ExprPtr ParseExpr() {
    DepthGuard guard(*this);
    return ParseImp();
  }

  ExprPtr ParseImp() {
    ExprPtr l = ParseEqv();
    while (IsWord("imp")) {
      Pos p = Here();
      Next();
      // The right operand comes from the next tighter level and the loop adds to the left, so
      // operators of equal rank group from the left. The methods down to ParseMul follow the same
      // pattern.
      l = MakeBinary(BinaryOp::Imp, std::move(l), ParseEqv(), p);
    }
    return l;
  }
  ExprPtr ParseEqv() {
    ExprPtr l = ParseXor();
    while (IsWord("eqv")) {
      Pos p = Here();
      Next();
      l = MakeBinary(BinaryOp::Eqv, std::move(l), ParseXor(), p);
    }
    return l;
  }
  ExprPtr ParseXor() {
    ExprPtr l = ParseOr();
    while (IsWord("xor")) {
      Pos p = Here();
      Next();
      l = MakeBinary(BinaryOp::Xor, std::move(l), ParseOr(), p);
    }
    return l;
  }
  ExprPtr ParseOr() {
    ExprPtr l = ParseAnd();
    while (IsWord("or")) {
      Pos p = Here();
      Next();
      l = MakeBinary(BinaryOp::Or, std::move(l), ParseAnd(), p);
    }
    return l;
  }
  ExprPtr ParseAnd() {
    ExprPtr l = ParseNot();
    while (IsWord("and")) {
      Pos p = Here();
      Next();
      l = MakeBinary(BinaryOp::And, std::move(l), ParseNot(), p);
    }
    return l;
  }
  ExprPtr ParseNot() {
    if (IsWord("not")) {
      DepthGuard guard(*this);
      auto e = std::make_unique<Expr>();
      e->kind = ExprKind::Unary;
      e->pos = Here();
      // Not and unary minus share ExprKind::Unary; this flag tells them apart.
      e->negate = false;
      Next();
      // The operand reaches down to comparisons, so "Not a = b" means Not (a = b). Recursing into
      // itself allows "Not Not a".
      e->lhs = ParseNot();
      return e;
    }
    return ParseCompare();
  }
  ExprPtr ParseCompare() {
    ExprPtr l = ParseConcat();
    for (;;) {
      BinaryOp op;
      if (IsOp("=")) op = BinaryOp::Eq;
      else if (IsOp("<>")) op = BinaryOp::Ne;
      else if (IsOp("<")) op = BinaryOp::Lt;
      else if (IsOp("<=")) op = BinaryOp::Le;
      else if (IsOp(">")) op = BinaryOp::Gt;
      else if (IsOp(">=")) op = BinaryOp::Ge;
      else if (IsWord("is")) op = BinaryOp::Is;
      else return l;
      Pos p = Here();
      Next();
      // Comparisons chain from the left: "a = b = c" compares the result of a = b with c.
      l = MakeBinary(op, std::move(l), ParseConcat(), p);
    }
  }
  ExprPtr ParseConcat() {
    ExprPtr l = ParseAdd();
    while (IsOp("&")) {
      Pos p = Here();
      Next();
      // Both operands come from ParseAdd, so "x" & 1 + 2 joins "x" with 3.
      l = MakeBinary(BinaryOp::Concat, std::move(l), ParseAdd(), p);
    }
    return l;
  }
  ExprPtr ParseAdd() {
    ExprPtr l = ParseMod();
    while (IsOp("+") || IsOp("-")) {
      BinaryOp op = IsOp("+") ? BinaryOp::Add : BinaryOp::Sub;
      Pos p = Here();
      Next();
      l = MakeBinary(op, std::move(l), ParseMod(), p);
    }
    return l;
  }
  ExprPtr ParseMod() {
    ExprPtr l = ParseIntDiv();
    while (IsWord("mod")) {
      Pos p = Here();
      Next();
      l = MakeBinary(BinaryOp::Mod, std::move(l), ParseIntDiv(), p);
    }
    return l;
  }
  ExprPtr ParseIntDiv() {
    ExprPtr l = ParseMul();
    while (IsOp("\\")) {
      Pos p = Here();
      Next();
      l = MakeBinary(BinaryOp::IntDiv, std::move(l), ParseMul(), p);
    }
    return l;
  }
  ExprPtr ParseMul() {
    ExprPtr l = ParseUnary();
    while (IsOp("*") || IsOp("/")) {
      BinaryOp op = IsOp("*") ? BinaryOp::Mul : BinaryOp::Div;
      Pos p = Here();
      Next();
      // Taking the right operand from ParseUnary is what permits a sign after the operator, as in
      // "a * -b".
      l = MakeBinary(op, std::move(l), ParseUnary(), p);
    }
    return l;
  }
  ExprPtr ParseUnary() {
    if (IsOp("-") || IsOp("+")) {
      DepthGuard guard(*this);
      bool minus = IsOp("-");
      Pos p = Here();
      Next();
      // The operand includes any power, so -2 ^ 2 is -(2 ^ 2), giving -4. A unary plus leaves no
      // node behind.
      ExprPtr operand = ParseUnary();
      if (!minus) return operand;
      // A negative number written in the script is still a literal.
      if (operand->kind == ExprKind::Literal && operand->numericLiteral && !operand->parenthesized) {
        // The sign is folded into the constant, so "-5" is one literal node placed at the minus.
        // "-(5)" is parenthesized and keeps a separate Unary node.
        operand->literal = Negate(operand->literal);
        operand->pos = p;
        return operand;
      }
      auto e = std::make_unique<Expr>();
      e->kind = ExprKind::Unary;
      e->negate = true;
      e->pos = p;
      e->lhs = std::move(operand);
      return e;
    }
    return ParsePow();
  }
  ExprPtr ParsePow() {
    ExprPtr l = ParsePrimary();
    while (IsOp("^")) {
      Pos p = Here();
      Next();
      ExprPtr r;
      // A sign directly after ^ is handled here because ParsePrimary does not accept one. It
      // covers just the next primary: 2 ^ -1 ^ 2 is (2 ^ -1) ^ 2, or 0.25.
      if (IsOp("-") || IsOp("+")) {
        DepthGuard guard(*this);
        bool minus = IsOp("-");
        Pos up = Here();
        Next();
        ExprPtr operand = ParsePrimary();
        if (minus) {
          auto u = std::make_unique<Expr>();
          u->kind = ExprKind::Unary;
          u->negate = true;
          u->pos = up;
          u->lhs = std::move(operand);
          r = std::move(u);
        } else {
          r = std::move(operand);
        }
      } else {
        r = ParsePrimary();
      }
      // Powers group from the left: 2 ^ 3 ^ 2 is 8 ^ 2, giving 64.
      l = MakeBinary(BinaryOp::Pow, std::move(l), std::move(r), p);
    }
    return l;
  }

  // Builds a node for the current token and steps over it, so the position is taken before Next().
  // numeric is true for numbers and for True and False, which is what lets ParseUnary fold a minus
  // into them.
  ExprPtr Literal(Variant v, bool numeric) {
    auto e = std::make_unique<Expr>();
    e->kind = ExprKind::Literal;
    e->pos = Here();
    e->literal = std::move(v);
    e->numericLiteral = numeric;
    Next();
    return e;
  }

  ExprPtr ParsePrimary() {
    DepthGuard guard(*this);
    const Token& t = Cur();
    switch (t.kind) {
      case TokKind::Number: return Literal(t.value, true);
      case TokKind::String:
      case TokKind::Date: return Literal(t.value, false);
      case TokKind::Op:
        if (t.text == "(") {
          Next();
          ExprPtr e = ParseExpr();
          ExpectOp(")", kErrExpRParen);
          // The node is marked rather than wrapped, so parentheses add no level to the tree, yet
          // ParseUnary and the call rules can still see them.
          e->parenthesized = true;
          return e;
        }
        // Outside With a leading dot falls to the error below; Fail does not return, so control
        // never runs into the next case.
        if (t.text == "." && withDepth_ > 0) return ParsePostfix(WithObject());
        Fail(kErrExpExpression);
      case TokKind::Ident: {
        if (t.lower == "true") return Literal(Variant::Boolean(true), true);
        if (t.lower == "false") return Literal(Variant::Boolean(false), true);
        if (t.lower == "empty") return Literal(Variant(), false);
        if (t.lower == "null") return Literal(Variant::Null(), false);
        if (t.lower == "nothing") return Literal(Variant::Nothing(), false);
        if (t.lower == "new") {
          auto e = std::make_unique<Expr>();
          e->kind = ExprKind::New;
          e->pos = Here();
          Next();
          e->name = ExpectName(&e->display);
          return e;
        }
        if (IsReserved(t.lower)) Fail(kErrExpExpression);
        auto e = std::make_unique<Expr>();
        e->kind = ExprKind::Name;
        e->pos = Here();
        e->name = t.lower;
        e->display = t.text;
        Next();
        return ParsePostfix(std::move(e));
      }
      default:
        Fail(kErrExpExpression);
    }
  }

  void ParseArgs(Expr& e) {
    Pos open = Here();
    std::size_t openIndex = i_;
    Next();  // '('
    // Set even for an empty list, which is how "f()" stays distinct from a plain "f".
    e.hasArgs = true;
    if (!IsOp(")")) {
      // An expression must follow every comma, so an omitted argument as in "f(a, , b)" is an
      // error.
      do e.args.push_back(ParseExpr());
      while (AcceptOp(","));
    }
    ExpectOp(")", kErrExpRParen);
    // Remembered after the nested lists, so it names this (the outer) list.
    lastArgsOpen_ = open;
    lastArgsOpenIndex_ = openIndex;
  }

  // Wraps e from the inside out: for "a.b(1).c" the result is the node for c, whose object is b
  // with its argument, whose object is a.
  ExprPtr ParsePostfix(ExprPtr e) {
    for (;;) {
      if (IsOp("(")) {
        if (e->hasArgs || (e->kind != ExprKind::Name && e->kind != ExprKind::Member)) {
          // a(1)(2): index into the value the first call gave.
          auto m = std::make_unique<Expr>();
          m->kind = ExprKind::Member;
          m->pos = Here();
          // Has to read e->depth before e is moved into the new node.
          CheckDepth(*m, e->depth);
          m->object = std::move(e);
          ParseArgs(*m);
          e = std::move(m);
        } else {
          ParseArgs(*e);
        }
        continue;
      }
      if (IsOp(".")) {
        Next();
        // Reserved words are allowed after a dot, so a member may be called End or Select; that is
        // why ExpectName is not used here.
        if (Cur().kind != TokKind::Ident) Fail(kErrExpIdent);
        auto m = std::make_unique<Expr>();
        m->kind = ExprKind::Member;
        m->pos = Here();
        CheckDepth(*m, e->depth);
        m->name = Cur().lower;
        m->display = Cur().text;
        m->object = std::move(e);
        Next();
        e = std::move(m);
        continue;
      }
      return e;
    }
  }

  // Must stay declared before toks_: members are initialised in declaration order, and Scan reads
  // src_.
  std::shared_ptr<const SourceText> src_;
  std::vector<Token> toks_;
  std::size_t i_ = 0;
  tqvbs::Program* program_ = nullptr;
  // Where ParseDim records its items: the program's list, or the current procedure's while its
  // body is parsed.
  std::vector<const DimItem*>* declarations_ = nullptr;
  // The back entry is the current scope; global comes first, with a class and a procedure each
  // adding one while being read.
  std::vector<std::unordered_set<std::string>> scopes_;
  int doDepth_ = 0, forDepth_ = 0;
  // The value 3 stands for any Property procedure.
  int procKind_ = 0;  // 0 global, 1 function, 2 sub
  // How many one-line Ifs are open; above zero, Else ends a statement.
  int singleLineIf_ = 0;
  int withDepth_ = 0;
  int depth_ = 0;
  Pos lastArgsOpen_;
  // Token index of the "(" of the last completed argument list, used by ParseAssignOrCall to step
  // back.
  std::size_t lastArgsOpenIndex_ = 0;
};

}  // namespace

// The parser is a temporary. The result stays usable after it is gone because the tree owns its
// nodes and shares the source text.
std::unique_ptr<Program> ParseProgram(std::shared_ptr<const SourceText> source) {
  return Parser(std::move(source)).ParseWhole();
}

ParsedExpression ParseExpressionText(std::shared_ptr<const SourceText> source) {
  return Parser(std::move(source)).Expression();
}

}  // namespace tqvbs
