// A fresh directory under the system's temp area, removed with its contents
// when the object goes out of scope.
#pragma once

#include <string>

namespace kestrel::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // `name` inside the folder, joined with the platform's separator.
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace kestrel::test
