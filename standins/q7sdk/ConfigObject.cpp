// IConfigInterface over Settings.
#include <new>
#include <stdexcept>
#include <string>

#include "ComObject.h"
#include "Objects.h"
#include "Settings.h"

namespace q7sdk {
namespace {

// A missing section, key or value makes LoadFile -1, GetString `def`,
// GetInteger `def` and a Put do nothing.
class ConfigObject final : public ComObject<kestrel::IConfigInterface> {
 public:
  // A null path gives -1 before Settings is touched. Exceptions are turned into -1 here because
  // one leaving a noexcept method would end the host's process.
  std::int32_t KESTREL_Q7_CALL LoadFile(const char* path) noexcept override {
    if (path == nullptr) return -1;
    try {
      return settings_.LoadFile(path);
    } catch (const std::exception&) {
      return -1;
    }
  }

  const char* KESTREL_Q7_CALL GetString(const char* section, const char* key,
                                        const char* def) noexcept override {
    if (section == nullptr || key == nullptr) return def;
    // The caller gets a pointer into the string Find returned, not a copy, so it must not outlive
    // that string. A found but empty value comes back as "", not as `def`, and a null `def` is
    // returned as it is.
    const std::string* v = settings_.Find(section, key);
    return v ? v->c_str() : def;
  }

  std::int32_t KESTREL_Q7_CALL GetInteger(const char* section, const char* key,
                                          std::int32_t def) noexcept override {
    if (section == nullptr || key == nullptr) return def;
    return settings_.GetInteger(section, key, def);
  }

  void KESTREL_Q7_CALL PutString(const char* section, const char* key,
                                 const char* value) noexcept override {
    if (section == nullptr || key == nullptr || value == nullptr) return;
    settings_.Put(section, key, value);
  }

  void KESTREL_Q7_CALL PutInteger(const char* section, const char* key,
                                  std::int32_t value) noexcept override {
    if (section == nullptr || key == nullptr) return;
    // Stored as decimal text, so 250 becomes "250" and GetString can read it too.
    settings_.Put(section, key, std::to_string(value));
  }

  Q7SDK_RESERVED_BODY(03)

 private:
  Settings settings_;
};

}  // namespace

// Null when the allocation fails; otherwise the caller owns the first reference and gives it up
// with Release.
kestrel::IConfigInterface* CreateConfig() noexcept { return new (std::nothrow) ConfigObject(); }

}  // namespace q7sdk
