/*
 * Joins paths purely as text, without looking at the disk, and sends renames through the
 * replaceable file call table.
 */
#include "platform/FileSystem.h"

#include "platform/File.h"

namespace kestrel::platform {

bool RenameFile(const std::string& from, const std::string& to) {
  return ActiveFileCalls().rename(from.c_str(), to.c_str());
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  // Separators are settled on both sides: "a/" and "/b" give "a/b".
  std::string out = WithTrailingSeparator(dir);
  while (!name.empty() && IsPathSeparator(name.front())) name.remove_prefix(1);
  out.append(name);
  return out;
}

std::string WithTrailingSeparator(std::string_view dir) {
  std::string out(dir);
  // An empty path becomes the separator alone, so joining "" and "b" gives a path starting at the
  // root.
  if (out.empty() || !IsPathSeparator(out.back())) out.push_back(kPathSeparator);
  return out;
}

}  // namespace kestrel::platform
