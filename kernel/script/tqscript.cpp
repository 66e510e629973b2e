// The script host: engine lifecycle, variables and evaluation.
#include "kernel/script/tqscript.h"

#include <cctype>
#include <cstdint>

#include "kernel/script/tqscriptsite.h"

namespace {

// Hosts a script engine and moves field values into and out of it. The expected order is to create
// the engine, start the session, set variables, evaluate, read variables back, end the session and
// destroy the engine. A field becomes a variable through a "Dim" and a property put on the
// engine's dispatch, and returns through a property get. Conditions take the same route with a
// variable of their own, TQResult. Failures return -1, with most texts set through Fail in
// m_error, which is also handed to the script site.
constexpr const char* kLanguage = "VBScript";
// The condition statement is built in a buffer of this size.
constexpr std::size_t kConditionBufferSize = 1024;
// The system default locale, as the host passes it to the engine.
constexpr std::uint32_t kSystemDefaultLocale = 0x800;

// Only a plain identifier may become part of the "Dim" text, so a column
// name cannot add statements of its own to a script.
bool IsScriptName(const std::string& name) {
  if (name.empty()) return false;
  unsigned char first = static_cast<unsigned char>(name[0]);
  // "_Modified_alias" passes, a lone "_" does not. The cast is needed because isalpha is undefined
  // for negative char values.
  if (!std::isalpha(first) && !(first == '_' && name.size() > 1)) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

}  // namespace

CTQScript::CTQScript() : CTQScript(kLanguage) {}

// A null pointer must not reach the std::string constructor, hence the fallback.
CTQScript::CTQScript(const char* languageName) : m_language(languageName ? languageName : "") {}

CTQScript::~CTQScript() { DestroyScriptEngine(); }

// Returns -1 so that callers can set the text and leave in a single statement.
TQLong CTQScript::Fail(const std::string& text) {
  m_error.SetNativeErrorText(text);
  return -1;
}

TQLong CTQScript::CreateScriptEngine() {
  // Calling this again keeps the engine and the variables in it.
  if (m_engine) return 0;
  const tqvbs::ScriptEngineClass* cls = tqvbs::FindScriptEngineClass(m_language);
  if (!cls) return Fail("Could not find the Scripting engine.");
  std::unique_ptr<tqvbs::ActiveScript> engine;
  try {
    engine = cls->create();
  } catch (const std::exception&) {
    // An exception and a null result from create end in the same error below.
    engine.reset();
  }
  if (!engine) return Fail("Creating the ActiveX Scripting engine failed.");
  tqvbs::ActiveScriptParse* parser = engine->QueryParse();
  if (!parser) return Fail("ActiveX Scripting engine does not support IActiveScriptParse.");
  // The site is kept when an engine is destroyed and is used again for the next one.
  if (!m_siteImpl) m_siteImpl = std::make_unique<Site>(m_error);
  tqvbs::ActiveScriptSite* site = m_siteImpl.get();
  if (!site) return Fail("Unable to get script site interface");
  if (!tqvbs::Succeeded(engine->SetScriptSite(site))) return Fail("Unable to set the script site.");
  if (!tqvbs::Succeeded(parser->InitNew())) return Fail("Unable to initialize the scripting engine.");
  // A limit set before the engine existed was only stored; it takes effect here.
  if (m_hasTimeLimit) engine->SetTimeLimit(m_timeLimit);
  // The members are set only once every step has succeeded. After a failure m_engine is still
  // null, so the object counts as having no engine and creation can be tried again.
  m_engine = std::move(engine);
  m_parser = parser;
  m_site = site;
  return 0;
}

TQLong CTQScript::DestroyScriptEngine() {
  // The engine is closed before it is released, and m_parser is cleared because it came from that
  // engine. Without an engine this does nothing, so the destructor can call it at any time.
  if (m_engine) m_engine->Close();
  m_parser = nullptr;
  m_engine.reset();
  m_site = nullptr;
  return 0;
}

TQLong CTQScript::StartScriptSession() {
  if (!m_engine) return Fail("The scripting engine has not been created.");
  m_engine->SetScriptState(tqvbs::ScriptState::Connected);
  return 0;
}

TQLong CTQScript::EndScriptSession() {
  if (!m_engine) return Fail("The scripting engine has not been created.");
  m_engine->SetScriptState(tqvbs::ScriptState::Disconnected);
  return 0;
}

void CTQScript::SetScriptTimeLimit(std::chrono::milliseconds limit) {
  m_hasTimeLimit = true;
  m_timeLimit = limit;
  if (m_engine) m_engine->SetTimeLimit(limit);
}

TQLong CTQScript::ParseText(const std::string& text) {
  tqvbs::Status st = m_parser->ParseScriptText(text, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
  // Sets no error text itself; script errors are reported through the site.
  return tqvbs::Succeeded(st) ? 0 : -1;
}

std::string CTQScript::VariableName(tagTQFieldInfo& field) {
  // An alias given by the caller is used as it stands, but it must pass the same name check as a
  // generated one.
  std::string name = field.alias.empty() ? MakeFieldAlias(field.name) : field.alias;
  if (!IsScriptName(name)) {
    Fail("Invalid script variable name: '" + name + "'");
    // An empty name signals failure to the callers, which return -1 without another text because
    // Fail has set one.
    return std::string();
  }
  return name;
}

TQLong CTQScript::SetScriptVariable(tagTQFieldInfo* field, int assign) {
  if (!m_engine || !m_parser) return Fail("The scripting engine has not been created.");
  if (!field) return Fail("No field description was given.");
  std::string name = VariableName(*field);
  if (name.empty()) return -1;
  // The variable has to be declared before the dispatch can find its id by name.
  if (ParseText("Dim " + name) != 0) return -1;
  if (assign == 0) return 0;

  tqvbs::ScriptDispatch* dispatch = nullptr;
  if (!tqvbs::Succeeded(m_engine->GetScriptDispatch(nullptr, dispatch)) || !dispatch) return -1;
  tqvbs::DispId id = 0;
  if (!tqvbs::Succeeded(dispatch->GetIDsOfNames(name, kSystemDefaultLocale, id)) || id == 0) return -1;
  tqvbs::Variant value;
  // If the field's value cannot be read, the call fails here, but the variable stays declared.
  if (InitVariantFromSQLVal(field->cType, *field, value) != 0) return -1;
  std::vector<tqvbs::Variant> args{value};
  tqvbs::Status st = dispatch->Invoke(id, kSystemDefaultLocale, tqvbs::InvokeKind::PropertyPut, args, nullptr);
  FreeVariant(value);
  return tqvbs::Succeeded(st) ? 0 : -1;
}

TQLong CTQScript::GetScriptVariable(tagTQFieldInfo* field) {
  if (!m_engine || !m_parser) return Fail("The scripting engine has not been created.");
  if (!field) return Fail("No field description was given.");
  std::string name = VariableName(*field);
  if (name.empty()) return -1;
  tqvbs::ScriptDispatch* dispatch = nullptr;
  if (!tqvbs::Succeeded(m_engine->GetScriptDispatch(nullptr, dispatch)) || !dispatch) return -1;
  tqvbs::DispId id = 0;
  if (!tqvbs::Succeeded(dispatch->GetIDsOfNames(name, kSystemDefaultLocale, id)) || id == 0) return -1;
  std::vector<tqvbs::Variant> none;
  tqvbs::Variant value;
  if (!tqvbs::Succeeded(dispatch->Invoke(id, kSystemDefaultLocale, tqvbs::InvokeKind::PropertyGet, none, &value)))
    return -1;
  // The result is held in rc so that the variant is released after a failed conversion too.
  TQLong rc = VariantToSQLVal(value, field->cType, *field, name);
  FreeVariant(value);
  return rc;
}

TQLong CTQScript::EvaluateScript(const char* text, int asCondition, int& holds) {
  if (!m_engine || !m_parser) return Fail("The scripting engine has not been created.");
  std::string script = text ? text : "";
  if (!asCondition) return ParseText(script);

  // The frame around the condition has 40 characters, so a condition may have at most 983 before
  // the 1023 limit is passed.
  std::string statement = "If " + script + "  Then TQResult = 1 Else TQResult = 0";
  // A cut statement would test a different condition: refuse it instead.
  if (statement.size() >= kConditionBufferSize)
    return Fail("The condition is too long: the statement built from it has " + std::to_string(statement.size()) +
                " characters, at most " + std::to_string(kConditionBufferSize - 1) + " are allowed.");

  // The result travels as an ordinary 16-bit field, so conditions need no separate way of reading
  // a value. It is set to 0 first, which clears what an earlier condition left in TQResult.
  std::int16_t result = 0;
  TQLen resultLength = sizeof result;
  tagTQFieldInfo var;
  var.alias = "TQResult";
  var.name = "TQResult";
  var.cType = 5;
  var.sqlType = 5;
  var.bufferLength = sizeof result;
  var.value = &result;
  var.indicator = &resultLength;
  if (SetScriptVariable(&var, 1) != 0) return -1;
  if (ParseText(statement) != 0) return -1;
  if (GetScriptVariable(&var) != 0) return -1;
  // holds is written only here, after every step has succeeded; on failure the caller keeps its
  // old value.
  holds = result == 1 ? 1 : 0;
  return 0;
}
