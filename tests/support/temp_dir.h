#pragma once

#include <filesystem>

namespace marlovent::test_support {

// A fresh private folder under the system temporary folder, removed with
// everything in it when the value is dropped.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace marlovent::test_support
