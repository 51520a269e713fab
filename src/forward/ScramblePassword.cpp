#include "forward/ScramblePassword.h"

#include <random>
#include <stdexcept>
#include <type_traits>

#include "platform/Gbk.h"

namespace kestrel {
namespace {

void AppendHex(std::string& out, unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += kDigits[(value >> 4) & 0x0F];
  out += kDigits[value & 0x0F];
}

// Kept per thread on Windows too, where a thread_local must have nothing to destroy.
static_assert(std::is_trivially_destructible_v<std::mt19937>);

// A generator per thread, seeded once from the system's entropy: seeding from
// the clock at every call would repeat the first byte for calls close together.
unsigned RandomByte() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<unsigned>(0, 255)(generator);
}

}  // namespace

std::string ScramblePassword(const std::string& password, const std::string& key,
                             const std::string& fallback_key) {
  const std::string& used = key.empty() ? fallback_key : key;
  if (used.empty()) throw std::invalid_argument(GBK("密码加密密钥为空"));
  const unsigned first = RandomByte();
  std::string out;
  out.reserve(2 + 2 * password.size());
  AppendHex(out, first);
  unsigned value = first;
  std::size_t k = 0;  // 1-based position of the key character last used
  for (const char c : password) {
    value = (value + static_cast<unsigned char>(c)) % 255;
    k = k < used.size() ? k + 1 : 1;
    value ^= static_cast<unsigned char>(used[k - 1]);
    AppendHex(out, value);
  }
  return out;
}

}  // namespace kestrel
