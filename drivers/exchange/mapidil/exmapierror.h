// How a failed call of the messaging layer becomes a text: the failing
// interface's own error (component and text) and the name of the result
// code from the driver's error table.
#pragma once
#include <string>
#include "platform/mapi/extended/mapixif.h"

namespace tqexchange {

// The "MAPIErrors" name of a result, "0x%08X" for a code not in the table.
std::string MapiErrorName(tqmapix::HRESULT hr);

// How the component and the text of an error are joined.
enum class ErrorForm { kTight, kSpaced, kDashed };  // "[c]t", "[c] t", "[c] t - "

// "[component] text" as the object reports it through GetLastError; empty
// when it reports nothing.
template <class T>
std::string LastErrorOf(T* object, tqmapix::HRESULT hr, ErrorForm form = ErrorForm::kTight) {
  if (!object) return "";
  tqmapix::MAPIERROR* error = nullptr;
  std::string out;
  if (object->GetLastError(hr, 0, &error) == tqmapix::S_OK && error) {
    std::string component = error->lpszComponent ? error->lpszComponent : "";
    std::string text = error->lpszError ? error->lpszError : "";
    out = "[" + component + "]" + (form == ErrorForm::kTight ? "" : " ") + text +
          (form == ErrorForm::kDashed ? " - " : "");
  }
  if (error) tqmapix::MAPIFreeBuffer(error);
  return out;
}

// The object's error followed by the name of the result.
template <class T>
std::string MapiErrorText(T* object, tqmapix::HRESULT hr, ErrorForm form = ErrorForm::kTight) {
  return LastErrorOf(object, hr, form) + MapiErrorName(hr);
}

// A wide (UTF-16) copy of a UTF-8 text.
std::u16string AnsiToWide(const std::string& text);

}  // namespace tqexchange
