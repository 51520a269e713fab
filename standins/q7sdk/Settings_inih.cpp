// Loading the settings with inih.
#include "Settings.h"

#include <ini.h>

namespace q7sdk {
namespace {
int OnIniValue(void* user, const char* section, const char* key, const char* value) {
  if (key == nullptr) return 1;  // a section start without keys
  static_cast<Settings*>(user)->Put(section, key, value ? value : "");
  return 1;
}
}  // namespace

int Settings::LoadFile(const std::string& path) {
  Settings loaded;
  const int result = ini_parse(path.c_str(), OnIniValue, &loaded);
  if (result == 0) ReplaceWith(std::move(loaded));
  return result;
}

}  // namespace q7sdk
