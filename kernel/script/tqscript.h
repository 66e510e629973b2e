// CTQScript: runs VBScript text with the fields of a document as script
// variables. Callers construct it, create an engine, start a session, declare
// and assign fields, evaluate scripts or conditions, read the fields back,
// end the session and destroy the engine. Every failure answers -1 and
// leaves its reason in the native error text, which stays until the next
// failure.
#pragma once
#include <chrono>
#include <memory>
#include <string>

#include "foundation/ctqutils/tqobject.h"
#include "foundation/ctqutils/tqtypes.h"
#include "foundation/dilcore/tqfieldinfo.h"
#include "platform/vbscript/vbsengine.h"

class CTQScript {
 public:
  CTQScript();
  // An engine of another language name; the system's callers use the default.
  explicit CTQScript(const char* languageName);
  ~CTQScript();
  CTQScript(const CTQScript&) = delete;
  CTQScript& operator=(const CTQScript&) = delete;

  TQLong CreateScriptEngine();
  TQLong DestroyScriptEngine();
  TQLong StartScriptSession();
  TQLong EndScriptSession();

  // Declares the field's variable ("Dim name"); with assign set also gives
  // it the field's value.
  TQLong SetScriptVariable(tagTQFieldInfo* field, int assign);
  // Runs text at once; as a condition, holds becomes 1 when it is true.
  TQLong EvaluateScript(const char* text, int asCondition, int& holds);
  // Writes the variable's value into the field's buffer, converted to the
  // field's C type and never past its buffer length.
  TQLong GetScriptVariable(tagTQFieldInfo* field);

  const std::string& GetNativeErrorText() const { return m_error.GetNativeErrorText(); }
  void SetNativeErrorText(const char* text) { m_error.SetNativeErrorText(text); }

  // Longest run of one script text before it is stopped (the engine's
  // default applies until this is called).
  void SetScriptTimeLimit(std::chrono::milliseconds limit);

 private:
  class Site;

  TQLong InitVariantFromSQLVal(short cType, const tagTQFieldInfo& field, tqvbs::Variant& out);
  void FreeVariant(tqvbs::Variant& v);
  TQLong VariantToSQLVal(const tqvbs::Variant& v, short cType, tagTQFieldInfo& field, const std::string& name);
  // The variable name of a field, or "" (with the error text set) when it is
  // no valid script name.
  std::string VariableName(tagTQFieldInfo& field);
  TQLong ParseText(const std::string& text);
  TQLong Fail(const std::string& text);

  std::string m_language;
  std::unique_ptr<tqvbs::ActiveScript> m_engine;
  tqvbs::ActiveScriptParse* m_parser = nullptr;
  std::unique_ptr<Site> m_siteImpl;
  tqvbs::ActiveScriptSite* m_site = nullptr;
  CTQErrorInfo m_error;
  bool m_hasTimeLimit = false;
  std::chrono::milliseconds m_timeLimit{0};
};
