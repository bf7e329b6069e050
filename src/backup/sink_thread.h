#pragma once

// A sink run on a thread of its own: what it does with the bytes (sealing,
// base64, the file's writes) goes on beside whatever makes them. The bytes
// are handed over in pieces of about a mebibyte, at most three waiting, so
// memory stays flat however long the stream.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "backup/backup_error.h"
#include "backup/zip_stream.h"

namespace marlovent::backup {

class SinkThread {
 public:
  explicit SinkThread(ArchiveSink sink);
  SinkThread(const SinkThread&) = delete;
  SinkThread& operator=(const SinkThread&) = delete;
  // Drops what still waits once the piece being written is through.
  ~SinkThread();

  // Never blocks but for room in the queue. After the sink failed, its
  // failure, and nothing more reaches it.
  BackupResult<void> write(std::string_view bytes);
  // Waits until every byte went through the sink: its first failure, if any.
  BackupResult<void> drain();

 private:
  void run();
  void hand_over(std::unique_lock<std::mutex>& lock);

  ArchiveSink sink_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string filling_;
  std::deque<std::string> waiting_;
  std::vector<std::string> spare_;
  std::optional<HistoryBackupError> failure_;
  bool busy_ = false;
  bool closing_ = false;
  std::thread thread_;
};

}  // namespace marlovent::backup
