#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "platform/processes.h"

namespace marlovent::platform::sim {

// How the next spawned child behaves, in virtual time.
struct SimChildScript {
  // nullopt: runs until killed.
  std::optional<int> exit_code = 0;
  std::int64_t run_ms = 0;
  std::string stdout_bytes{};
  std::optional<OsError> spawn_error{};
  std::optional<OsError> wait_error{};
};

struct SimSpawnRecord {
  std::filesystem::path exe{};
  std::vector<std::string> args{};
  bool killed = false;
  bool reaped = false;
};

// A process table and a fake runner. A spawn without a script fails as a
// missing program does.
class SimProcesses final : public Processes {
 public:
  explicit SimProcesses(core::Clock& clock);

  std::uint32_t self_pid() override;
  bool is_own(std::uint32_t pid) override;
  std::optional<std::string> image_path(std::uint32_t pid) override;
  std::optional<std::string> app_name(std::string_view process, std::string_view window_class) override;
  std::vector<std::uint32_t> kin(std::uint32_t pid) override;
  core::Expected<std::unique_ptr<Child>, OsError> spawn(const std::filesystem::path& exe,
                                                       std::vector<std::string> args) override;

  void set_self_pid(std::uint32_t pid);
  // A process this one started.
  void add_own_child(std::uint32_t pid);
  void set_image_path(std::uint32_t pid, std::string path);
  // The desktop's name of the program with this executable file name.
  void set_app_name(std::string process, std::string name);
  void set_kin(std::uint32_t pid, std::vector<std::uint32_t> kin);
  // The process exists but may not be queried.
  void deny(std::uint32_t pid, bool denied = true);
  void script_next_spawn(SimChildScript script);
  std::vector<SimSpawnRecord> spawned() const;

 private:
  class SimChild;

  core::Clock& clock_;
  mutable std::mutex mutex_;
  std::uint32_t self_pid_ = 4242;
  std::map<std::uint32_t, std::string> images_;
  std::map<std::uint32_t, std::vector<std::uint32_t>> kin_;
  std::set<std::uint32_t> own_children_;
  std::map<std::string, std::string, std::less<>> app_names_;
  std::set<std::uint32_t> denied_;
  std::deque<SimChildScript> scripts_;
  std::vector<std::shared_ptr<SimSpawnRecord>> spawned_;
};

}  // namespace marlovent::platform::sim
