// The driver's registry values under the server key's "NotesOptions"
// subkey, read afresh at each call and opened for reading only.
#pragma once

namespace nsfdil {

inline constexpr const char* kNotesOptionsKey = "Software\\Tormex Technology, Inc.\\Veltrane\\Server\\NotesOptions";
inline constexpr unsigned long kDefaultFieldLength = 6144;

// NotesFieldLength: the size of the driver's text buffers; 6144 when absent
// or unusable (0).
unsigned long ReadNotesFieldLength();

struct ComputeOptions {
  bool computeWithForm = false;
  bool ignoreErrors = false;
};
// NotesComputeWithForm and NotesComputeWithFormIgnoreErrors: on when present and non-zero.
ComputeOptions ReadComputeOptions();

}  // namespace nsfdil
