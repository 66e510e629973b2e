// Window placements kept in the registry: the 44-byte Windows placement
// record (eleven little-endian 32-bit fields: length 44, flags, show
// command, minimised x and y, maximised x and y, normal rectangle left, top,
// right, bottom) as a REG_BINARY value. A value is applied only when it is
// exactly such a record: 44 bytes, its length field 44 and a rectangle that
// is not inverted; anything else counts as missing.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

class QWidget;

namespace tqui {

struct WindowPlacement {
  DWORD length = 44;
  DWORD flags = 0;
  DWORD showCmd = 1;  // SW_SHOWNORMAL
  LONG minX = -1, minY = -1;
  LONG maxX = -1, maxY = -1;
  LONG left = 0, top = 0, right = 0, bottom = 0;
};

std::vector<unsigned char> EncodePlacement(const WindowPlacement& placement);
std::optional<WindowPlacement> DecodePlacement(const std::vector<unsigned char>& data);

// The placement of a window now (normal rectangle, maximised or minimised)
// and its application to a window.
WindowPlacement GetWindowPlacement(const QWidget& window);
void SetWindowPlacement(QWidget& window, const WindowPlacement& placement);

// Under HKEY_LOCAL_MACHINE at key path, value name value. Saving creates
// nothing when createKey is false and the key is missing (the programs
// write only into a key that opens); both answer whether they acted.
bool SavePlacement(const QWidget& window, const std::string& path, const std::string& value,
                   bool createKey = true);
bool RestorePlacement(QWidget& window, const std::string& path, const std::string& value);

}  // namespace tqui
