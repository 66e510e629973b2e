// The manager's service database in the registry.
#include "platform/service/scm_database.h"

#include <pwd.h>

#include <set>

#include "platform/registry/registry.h"

namespace tqscm {

namespace {

// Keeps service configurations as registry values under one key per service, and checks them
// before they are written. A caller runs CheckConfig on the fields alone, then CheckAgainstOthers,
// which loads the whole set to look for clashes and cycles, and only then Store. Nothing is cached
// between calls, so each Load reflects the registry at that moment. Deletion has two steps:
// MarkDeleted sets a flag that Load reports, and Remove drops the key later. No locking is done
// here, so a check and the write after it are one step only if the caller holds a lock across
// both.
std::string KeyOf(const std::string& name) { return std::string(tqsvc::kServicesKey) + "\\" + name; }

// The interactive flag is masked off before the comparison, so 0x110 (own process plus
// interactive) passes as 0x10. Own and share together (0x30) equal neither constant and fail.
bool KnownType(DWORD t) {
  DWORD base = t & ~SERVICE_INTERACTIVE_PROCESS;
  return base == SERVICE_WIN32_OWN_PROCESS || base == SERVICE_WIN32_SHARE_PROCESS;
}

}  // namespace

// Only A to Z change. Other bytes, such as those of UTF-8 letters, stay as they are, and the
// result does not depend on the locale.
std::string Fold(const std::string& s) {
  std::string f(s);
  for (char& c : f)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return f;
}

// The name becomes one component of a registry path in KeyOf, so a backslash would reach into a
// subkey. The limit of 256 counts bytes, not characters.
LONG CheckName(const std::string& name) {
  if (name.empty() || name.size() > 256 || name.find_first_of("/\\") != std::string::npos) return ERROR_INVALID_NAME;
  // Read as unsigned, so bytes from 0x80 up are not taken for negative values and refused as
  // control characters.
  for (unsigned char c : name)
    if (c < 0x20) return ERROR_INVALID_NAME;
  return ERROR_SUCCESS;
}

// Looks at the fields of c alone and returns at the first failure. The start types below automatic
// (boot and system) belong to drivers and are refused, which leaves automatic, manual and
// disabled.
LONG CheckConfig(const ServiceConfig& c) {
  if (LONG e = CheckName(c.name)) return e;
  // Drivers have no meaning here: only programs can be services.
  if (!KnownType(c.type) || c.start > SERVICE_DISABLED || c.start < SERVICE_AUTO_START ||
      c.errorControl > SERVICE_ERROR_CRITICAL || c.imagePath.empty() || c.displayName.size() > 256)
    return ERROR_INVALID_PARAMETER;
  // An entry that begins with '+' names a load-order group, not a service, so the name rules are
  // not applied to it. Whether a named service exists is not checked here; Manager::Start finds
  // that out.
  for (const auto& d : c.dependencies)
    if (d.empty() || (d[0] != '+' && CheckName(d) != ERROR_SUCCESS)) return ERROR_INVALID_PARAMETER;
  // LocalSystem, in any case, has no entry in the user database, so it is accepted before the
  // look-up. An unknown user gives a return of 0 with a null result, hence the test of both.
  if (Fold(c.objectName) != "localsystem") {
    std::vector<char> buf(16384);
    struct passwd pw{}, *found = nullptr;
    if (::getpwnam_r(c.objectName.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || !found)
      return ERROR_INVALID_SERVICE_ACCOUNT;
  }
  return ERROR_SUCCESS;
}

// Fills a local record and moves it to out only at the end, so a failed load leaves the caller's
// object untouched.
bool Load(const std::string& name, ServiceConfig& out) {
  if (CheckName(name) != ERROR_SUCCESS) return false;
  std::string key = KeyOf(name);
  ServiceConfig c;
  DWORD deleteFlag = 0;
  if (!tqreg::ReadNumber(HKEY_LOCAL_MACHINE, key, "Type", c.type) ||
      !tqreg::ReadString(HKEY_LOCAL_MACHINE, key, "ImagePath", c.imagePath))
    return false;
  // Type and ImagePath alone decide whether the key is a service. A failed read of the values from
  // here on does not fail the load.
  tqreg::ReadNumber(HKEY_LOCAL_MACHINE, key, "Start", c.start);
  tqreg::ReadNumber(HKEY_LOCAL_MACHINE, key, "ErrorControl", c.errorControl);
  tqreg::ReadString(HKEY_LOCAL_MACHINE, key, "Group", c.group);
  tqreg::ReadMultiString(HKEY_LOCAL_MACHINE, key, "DependOnService", c.dependencies);
  if (!tqreg::ReadString(HKEY_LOCAL_MACHINE, key, "ObjectName", c.objectName) || c.objectName.empty())
    c.objectName = "LocalSystem";
  tqreg::ReadNumber(HKEY_LOCAL_MACHINE, key, "DeleteFlag", deleteFlag);
  c.deleteFlag = deleteFlag != 0;
  // The key's own spelling, whatever case the caller used.
  c.name = name;
  // The caller may pass a folded name, as the manager does with its handle keys. For "spooler" and
  // a key "Spooler" the loop puts "Spooler" in c.name, which later messages and the default
  // display name then use.
  for (const auto& k : tqreg::SubKeys(HKEY_LOCAL_MACHINE, tqsvc::kServicesKey))
    if (Fold(k) == Fold(name)) c.name = k;
  if (!tqreg::ReadString(HKEY_LOCAL_MACHINE, key, "DisplayName", c.displayName) || c.displayName.empty())
    c.displayName = c.name;
  out = std::move(c);
  return true;
}

std::vector<ServiceConfig> LoadAll() {
  std::vector<ServiceConfig> all;
  for (const auto& k : tqreg::SubKeys(HKEY_LOCAL_MACHINE, tqsvc::kServicesKey)) {
    ServiceConfig c;
    if (Load(k, c)) all.push_back(std::move(c));
  }
  return all;
}

LONG Store(const ServiceConfig& c) {
  std::string key = KeyOf(c.name);
  LONG e = ERROR_SUCCESS;
  // The raw write takes bytes as given, so the terminating null that a registry string carries is
  // added by hand.
  std::vector<unsigned char> image(c.imagePath.begin(), c.imagePath.end());
  image.push_back(0);
  // The chain stops at the first failed write and leaves that write's code in e. An empty
  // dependency list is stored by deleting the value, and a value that was not there counts as
  // success. DeleteFlag is not among the values written.
  bool ok = tqreg::WriteValue(HKEY_LOCAL_MACHINE, key, "ImagePath", REG_EXPAND_SZ, image, &e) &&
            tqreg::WriteString(HKEY_LOCAL_MACHINE, key, "DisplayName", c.displayName, &e) &&
            tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, "Start", c.start, &e) &&
            tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, "ErrorControl", c.errorControl, &e) &&
            tqreg::WriteString(HKEY_LOCAL_MACHINE, key, "ObjectName", c.objectName, &e) &&
            tqreg::WriteString(HKEY_LOCAL_MACHINE, key, "Group", c.group, &e) &&
            (c.dependencies.empty()
                 ? (tqreg::DeleteValue(HKEY_LOCAL_MACHINE, key, "DependOnService", &e),
                    e == ERROR_SUCCESS || e == ERROR_FILE_NOT_FOUND)
                 : tqreg::WriteMultiString(HKEY_LOCAL_MACHINE, key, "DependOnService", c.dependencies, &e)) &&
            tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, "Type", c.type, &e);
  if (ok) return ERROR_SUCCESS;
  // A write that failed without setting a code must not come back as ERROR_SUCCESS.
  return e != ERROR_SUCCESS ? e : ERROR_CANTWRITE;
}

LONG MarkDeleted(const std::string& name) {
  LONG e = ERROR_SUCCESS;
  if (tqreg::WriteNumber(HKEY_LOCAL_MACHINE, KeyOf(name), "DeleteFlag", 1, &e)) return ERROR_SUCCESS;
  return e != ERROR_SUCCESS ? e : ERROR_CANTWRITE;
}

// A key that is already gone counts as removed, so calling this twice does no harm.
LONG Remove(const std::string& name) {
  LONG e = ERROR_SUCCESS;
  if (tqreg::DeleteKey(HKEY_LOCAL_MACHINE, KeyOf(name), &e) || e == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  return e != ERROR_SUCCESS ? e : ERROR_CANTWRITE;
}

// Compares c with the stored services, where c itself may be absent (create) or present with older
// values (change).
LONG CheckAgainstOthers(const ServiceConfig& c) {
  auto all = LoadAll();
  std::string self = Fold(c.name), display = Fold(c.displayName);
  for (const auto& o : all) {
    // The stored record of c is skipped, or each change would clash with itself.
    if (Fold(o.name) == self) continue;
    if (Fold(o.name) == display || Fold(o.displayName) == display || Fold(o.displayName) == self)
      return ERROR_DUP_NAME;
  }
  // Walk the dependency graph from c with its new list.
  std::set<std::string> seen;
  std::vector<std::string> todo;
  for (const auto& d : c.dependencies) todo.push_back(Fold(d));
  while (!todo.empty()) {
    std::string n = todo.back();
    todo.pop_back();
    if (n == self) return ERROR_CIRCULAR_DEPENDENCY;
    // A cycle among other services that does not pass through c would otherwise keep this loop
    // running forever.
    if (!seen.insert(n).second) continue;
    for (const auto& o : all)
      if (Fold(o.name) == n)
        for (const auto& d : o.dependencies) todo.push_back(Fold(d));
  }
  return ERROR_SUCCESS;
}

}  // namespace tqscm
