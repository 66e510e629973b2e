// The placement record, its registry value and its application to Qt windows.
#include "platform/ui/placement.h"

#include <QRect>
#include <QWidget>

#include "platform/ui/uiids.h"

namespace tqui {
namespace {

// Shifting writes the lowest byte first whatever the host's byte order: 44 becomes 2C 00 00 00.
void Put(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// The index counts 32-bit fields, not bytes: field 7 reads bytes 28 to 31. There is no bounds
// check, so the caller must have checked the size.
std::uint32_t Get(const std::vector<unsigned char>& in, std::size_t field) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in[field * 4 + static_cast<std::size_t>(i)]) << (8 * i);
  return v;
}

}  // namespace

std::vector<unsigned char> EncodePlacement(const WindowPlacement& p) {
  std::vector<unsigned char> out;
  out.reserve(44);
  // This order is the stored layout and must match the field numbers in DecodePlacement. Casting
  // the signed fields keeps their bits, so -1 is stored as FF FF FF FF and reads back as -1.
  for (std::uint32_t v : {p.length, p.flags, p.showCmd, static_cast<std::uint32_t>(p.minX),
                          static_cast<std::uint32_t>(p.minY), static_cast<std::uint32_t>(p.maxX),
                          static_cast<std::uint32_t>(p.maxY), static_cast<std::uint32_t>(p.left),
                          static_cast<std::uint32_t>(p.top), static_cast<std::uint32_t>(p.right),
                          static_cast<std::uint32_t>(p.bottom)})
    Put(out, v);
  return out;
}

std::optional<WindowPlacement> DecodePlacement(const std::vector<unsigned char>& data) {
  // The size test must come first, since Get reads the length field without checking that the
  // bytes exist.
  if (data.size() != 44 || Get(data, 0) != 44) return std::nullopt;
  WindowPlacement p;
  p.flags = Get(data, 1);
  p.showCmd = Get(data, 2);
  p.minX = static_cast<LONG>(Get(data, 3));
  p.minY = static_cast<LONG>(Get(data, 4));
  p.maxX = static_cast<LONG>(Get(data, 5));
  p.maxY = static_cast<LONG>(Get(data, 6));
  p.left = static_cast<LONG>(Get(data, 7));
  p.top = static_cast<LONG>(Get(data, 8));
  p.right = static_cast<LONG>(Get(data, 9));
  p.bottom = static_cast<LONG>(Get(data, 10));
  // Equal edges pass: left 100 with right 100 is an empty rectangle, not an inverted one.
  if (p.right < p.left || p.bottom < p.top) return std::nullopt;
  return p;
}

WindowPlacement GetWindowPlacement(const QWidget& window) {
  WindowPlacement p;
  // Qt keeps a normal geometry for top-level windows only, so an embedded window gives its current
  // geometry, relative to its parent.
  QRect normal = window.isWindow() ? window.normalGeometry() : window.geometry();
  if (!normal.isValid()) normal = window.geometry();
  p.left = normal.left();
  p.top = normal.top();
  // Right and bottom are stored one past the last pixel. Left 10 and width 200 give 210, where
  // QRect::right() would say 209; SetWindowPlacement subtracts the edges and gets 200 back.
  p.right = normal.left() + normal.width();
  p.bottom = normal.top() + normal.height();
  if (window.isMinimized())
    p.showCmd = SW_SHOWMINIMIZED;
  else if (window.isMaximized())
    p.showCmd = SW_SHOWMAXIMIZED;
  else
    p.showCmd = SW_SHOWNORMAL;
  return p;
}

void SetWindowPlacement(QWidget& window, const WindowPlacement& p) {
  // The rectangle is set before the state, so that a window then maximised or minimised has a
  // normal size to return to. Any other show command calls showNormal only to leave such a state,
  // and so does not show a hidden window.
  window.setGeometry(QRect(p.left, p.top, p.right - p.left, p.bottom - p.top));
  if (p.showCmd == SW_SHOWMAXIMIZED)
    window.showMaximized();
  else if (p.showCmd == SW_SHOWMINIMIZED)
    window.showMinimized();
  else if (window.isMaximized() || window.isMinimized())
    window.showNormal();
}

bool SavePlacement(const QWidget& window, const std::string& path, const std::string& value, bool createKey) {
  if (!createKey && !tqreg::KeyExists(HKEY_LOCAL_MACHINE, path)) return false;
  return tqreg::WriteBinary(HKEY_LOCAL_MACHINE, path, value, EncodePlacement(GetWindowPlacement(window)));
}

bool RestorePlacement(QWidget& window, const std::string& path, const std::string& value) {
  std::vector<unsigned char> data;
  if (!tqreg::ReadBinary(HKEY_LOCAL_MACHINE, path, value, data)) return false;
  // The window is not touched until the whole record has decoded, so a refused value leaves its
  // geometry and state as they were.
  std::optional<WindowPlacement> p = DecodePlacement(data);
  if (!p) return false;
  SetWindowPlacement(window, *p);
  return true;
}

}  // namespace tqui
