// CTQObject: base of every data-interface and catalog object, with a parent
// link and an advisory use count. CTQErrorInfo: the error record a session
// carries (native code, native text, data-interface code).
#pragma once
#include <string>

#include "foundation/ctqutils/tqtypes.h"

class CTQObject {
 public:
  CTQObject() = default;
  CTQObject(const CTQObject&) = default;
  CTQObject& operator=(const CTQObject&) = default;
  virtual ~CTQObject() = default;

  virtual void SetParent(CTQObject* parent) { m_parent = parent; }
  virtual CTQObject* GetParent() const { return m_parent; }
  // The count only counts: owners delete objects explicitly, never Release.
  virtual void Addref() { ++m_useCount; }
  virtual void Release() {
    if (m_useCount > 0) --m_useCount;
  }
  int GetUseCount() const { return m_useCount; }

 private:
  CTQObject* m_parent = nullptr;
  int m_useCount = 0;
};

class CTQErrorInfo : public CTQObject {
 public:
  void SetNativeErrorCode(TQLong code) { m_nativeCode = code; }
  TQLong GetNativeErrorCode() const { return m_nativeCode; }
  void SetNativeErrorText(const char* text) { m_nativeText = text ? text : ""; }
  void SetNativeErrorText(char* text) { SetNativeErrorText(static_cast<const char*>(text)); }
  void SetNativeErrorText(const std::string& text) { m_nativeText = text; }
  const std::string& GetNativeErrorText() const { return m_nativeText; }
  void SetDILErrorCode(TQLong code) { m_dilCode = code; }
  TQLong GetDILErrorCode() const { return m_dilCode; }

  // Resets the record to its new state: 0, empty text, 0.
  void Clear() {
    m_nativeCode = 0;
    m_nativeText.clear();
    m_dilCode = 0;
  }

 private:
  TQLong m_nativeCode = 0;
  std::string m_nativeText;
  TQLong m_dilCode = 0;
};
