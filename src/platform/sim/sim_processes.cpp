/*
 * Simulates a process table and child processes in memory, with timing taken from the injected
 * clock. Each spawn consumes the oldest queued script, so tests queue scripts before the code
 * under test spawns. A successful spawn shares one record between the owner's list and the
 * returned child, which is how later kills and reaps become visible through spawned(). Children
 * lock the owner's mutex, even in their destructor, so the SimProcesses object must outlive them.
 */
#include "platform/sim/sim_processes.h"

#include <utility>

namespace marlovent::platform::sim {

namespace {

constexpr int kNoSuchFile = 2;
constexpr int kNoChild = 10;

}  // namespace

class SimProcesses::SimChild final : public Child {
 public:
  SimChild(SimProcesses& owner, std::shared_ptr<SimSpawnRecord> record, SimChildScript script)
      : owner_(owner), record_(std::move(record)), script_(std::move(script)),
        exits_at_ns_(owner.clock_.mono().ns + script_.run_ms * 1'000'000) {}

  // Dropping a child that was never successfully waited for records it as killed, even if its exit
  // time has already passed.
  ~SimChild() override { kill_and_reap(); }

  // Polls without blocking: an empty optional means still running. The exit is noticed only here,
  // by comparing the clock with the due time, so a run_ms of 0 can be reaped on the first poll.
  core::Expected<std::optional<int>, OsError> try_wait() override {
    std::lock_guard lock(owner_.mutex_);
    // Checked first and not cleared, so a scripted wait error repeats on every call and the child
    // is not reaped by waiting.
    if (script_.wait_error) return std::unexpected(*script_.wait_error);
    // A remembered code keeps answering after the reap. Only a child reaped by kill_and_reap()
    // gets past this line to the error below.
    if (exit_code_) return exit_code_;
    if (record_->reaped) return std::unexpected(OsError{kNoChild, "child already reaped"});
    if (!script_.exit_code || owner_.clock_.mono().ns < exits_at_ns_) return std::optional<int>{};
    exit_code_ = script_.exit_code;
    record_->reaped = true;
    return exit_code_;
  }

  // A child that already exited and was waited for is not killed.
  void kill_and_reap() override {
    std::lock_guard lock(owner_.mutex_);
    if (record_->reaped) return;
    record_->killed = true;
    record_->reaped = true;
  }

  // The first call takes the whole output and later calls get an empty string. Neither exit nor
  // kill is required first.
  core::Expected<std::string, OsError> take_stdout() override {
    std::lock_guard lock(owner_.mutex_);
    return std::exchange(script_.stdout_bytes, {});
  }

 private:
  SimProcesses& owner_;
  std::shared_ptr<SimSpawnRecord> record_;
  SimChildScript script_;
  std::int64_t exits_at_ns_;
  std::optional<int> exit_code_;
};

SimProcesses::SimProcesses(core::Clock& clock) : clock_(clock) {}

std::uint32_t SimProcesses::self_pid() {
  std::lock_guard lock(mutex_);
  return self_pid_;
}

std::optional<std::string> SimProcesses::image_path(std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  // Denial wins over a known path. The path stays in images_, so lifting the denial makes it
  // readable again.
  if (denied_.contains(pid)) return std::nullopt;
  const auto it = images_.find(pid);
  if (it == images_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> SimProcesses::app_name(std::string_view process, std::string_view window_class) {
  (void)window_class;
  std::lock_guard lock(mutex_);
  // Only the process name decides; the window class plays no part in the lookup.
  const auto it = app_names_.find(process);
  if (it == app_names_.end()) return std::nullopt;
  return it->second;
}

void SimProcesses::set_app_name(std::string process, std::string name) {
  std::lock_guard lock(mutex_);
  app_names_.insert_or_assign(std::move(process), std::move(name));
}

core::Expected<std::unique_ptr<Child>, OsError> SimProcesses::spawn(const std::filesystem::path& exe,
                                                                   std::vector<std::string> args) {
  SimChildScript script;
  std::shared_ptr<SimSpawnRecord> record;
  {
    std::lock_guard lock(mutex_);
    if (scripts_.empty()) return std::unexpected(OsError{kNoSuchFile, "no such program"});
    script = std::move(scripts_.front());
    scripts_.pop_front();
    // The script is already off the queue, so a scripted failure uses it up. No record is made,
    // and spawned() does not list the attempt.
    if (script.spawn_error) return std::unexpected(*script.spawn_error);
    record = std::make_shared<SimSpawnRecord>(SimSpawnRecord{exe, std::move(args), false, false});
    spawned_.push_back(record);
  }
  return std::make_unique<SimChild>(*this, std::move(record), std::move(script));
}

bool SimProcesses::is_own(std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  // Pid 0 is never own, even if it was registered as a child or set as the self pid.
  return pid != 0 && (pid == self_pid_ || own_children_.contains(pid));
}

void SimProcesses::add_own_child(std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  own_children_.insert(pid);
}

void SimProcesses::set_self_pid(std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  self_pid_ = pid;
}

std::vector<std::uint32_t> SimProcesses::kin(std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  const auto found = kin_.find(pid);
  return found == kin_.end() ? std::vector<std::uint32_t>{} : found->second;
}

void SimProcesses::set_kin(std::uint32_t pid, std::vector<std::uint32_t> kin) {
  std::lock_guard lock(mutex_);
  // Replaces the whole list for this pid and adds no reverse entries; each direction has to be set
  // separately.
  kin_[pid] = std::move(kin);
}

void SimProcesses::set_image_path(std::uint32_t pid, std::string path) {
  std::lock_guard lock(mutex_);
  images_[pid] = std::move(path);
}

void SimProcesses::deny(std::uint32_t pid, bool denied) {
  std::lock_guard lock(mutex_);
  if (denied) {
    denied_.insert(pid);
  } else {
    denied_.erase(pid);
  }
}

void SimProcesses::script_next_spawn(SimChildScript script) {
  std::lock_guard lock(mutex_);
  scripts_.push_back(std::move(script));
}

std::vector<SimSpawnRecord> SimProcesses::spawned() const {
  std::lock_guard lock(mutex_);
  std::vector<SimSpawnRecord> out;
  out.reserve(spawned_.size());
  // Copies the records, so a kill after this call does not change a list already returned.
  for (const auto& r : spawned_) out.push_back(*r);
  return out;
}

}  // namespace marlovent::platform::sim
