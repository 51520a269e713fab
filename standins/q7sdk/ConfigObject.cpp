// IConfigInterface over Settings.
#include <stdexcept>
#include <string>

#include "ComObject.h"
#include "Objects.h"
#include "Settings.h"

namespace q7sdk {
namespace {

std::string Arg(const char* text, const char* what) {
  if (text == nullptr) throw std::runtime_error(std::string("config: no ") + what);
  return text;
}

class ConfigObject final : public ComObject<kestrel::IConfigInterface> {
 public:
  std::int32_t LoadFile(const char* path) override { return settings_.LoadFile(Arg(path, "path")); }

  const char* GetString(const char* section, const char* key, const char* def) override {
    const std::string* v = settings_.Find(Arg(section, "section"), Arg(key, "key"));
    return v ? v->c_str() : def;
  }

  std::int32_t GetInteger(const char* section, const char* key, std::int32_t def) override {
    return settings_.GetInteger(Arg(section, "section"), Arg(key, "key"), def);
  }

  void PutString(const char* section, const char* key, const char* value) override {
    settings_.Put(Arg(section, "section"), Arg(key, "key"), Arg(value, "value"));
  }

  void PutInteger(const char* section, const char* key, std::int32_t value) override {
    settings_.Put(Arg(section, "section"), Arg(key, "key"), std::to_string(value));
  }

  Q7SDK_RESERVED_BODY(03)

 private:
  Settings settings_;
};

}  // namespace

kestrel::IConfigInterface* CreateConfig() { return new ConfigObject(); }

}  // namespace q7sdk
