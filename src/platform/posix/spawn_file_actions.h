#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <initializer_list>

namespace marlovent::platform::posix {

// Owns the file actions of one posix_spawn.
class SpawnFileActions {
 public:
  SpawnFileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnFileActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;

  // The child's `fds` read or write the null device (standard input reads).
  bool null_device(std::initializer_list<int> fds) {
    if (!ok_) return false;
    for (const int fd : fds) {
      const int flags = fd == STDIN_FILENO ? O_RDONLY : O_WRONLY;
      if (posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", flags, 0) != 0) return false;
    }
    return true;
  }
  bool dup2(int from, int to) { return ok_ && posix_spawn_file_actions_adddup2(&actions_, from, to) == 0; }

  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

}  // namespace marlovent::platform::posix
