#pragma once

#include <fcntl.h>
#include <signal.h>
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

// Owns the attributes of one posix_spawn. Each setting adds its flag to
// those already set.
class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttributes() {
    if (ok_) posix_spawnattr_destroy(&attr_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  // The child starts with no signal blocked, whatever the calling thread
  // blocks for its own signal handling.
  bool clear_signal_mask() {
    sigset_t none;
    sigemptyset(&none);
    return ok_ && posix_spawnattr_setsigmask(&attr_, &none) == 0 && add_flag(POSIX_SPAWN_SETSIGMASK);
  }
  // A session of its own: the child has no controlling terminal, so a
  // program that writes to /dev/tty when it can cannot reach the user's
  // terminal or bypass its pipe.
  bool new_session() { return add_flag(POSIX_SPAWN_SETSID); }

  posix_spawnattr_t* get() { return &attr_; }

 private:
  bool add_flag(short flag) {
    flags_ = static_cast<short>(flags_ | flag);
    return ok_ && posix_spawnattr_setflags(&attr_, flags_) == 0;
  }

  posix_spawnattr_t attr_{};
  short flags_ = 0;
  bool ok_ = false;
};

}  // namespace marlovent::platform::posix
