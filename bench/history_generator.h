#pragma once

// Large histories for benchmarks: mixed Japanese and English texts, file
// lists, images (some with recognised text), pins, source applications, and
// local AI analyses with stored lexical vectors for part of the items. The
// same seed gives the same history.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "core/clock.h"
#include "storage/clipboard_repository.h"

namespace marlovent::bench {

struct HistoryShape {
  std::size_t items = 10'000;
  std::uint64_t seed = 20260101;
  // Shares of the items, in percent.
  unsigned file_percent = 8;
  unsigned image_percent = 7;
  unsigned pinned_percent = 1;
  // Items with a completed analysis and a ready vector.
  unsigned analysed_percent = 5;
};

// A temporary folder removed with its contents when dropped.
class BenchFolder {
 public:
  BenchFolder();
  ~BenchFolder();
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes the history into the store's database in one transaction; the
// full-text triggers index it as it goes. False on any failure.
bool generate_history(storage::ClipboardRepository& repository, const HistoryShape& shape);

// A store over a generated history of `items` items, built once per process
// and kept in a temporary folder until the process ends.
storage::ClipboardRepository& cached_history(std::size_t items);

}  // namespace marlovent::bench
