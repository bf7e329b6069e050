#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "core/unique_fd.h"

// What a later start asks of the program already running on its data
// folder, over a UNIX socket only the same user reaches: the socket file is
// 0600 in a 0700 folder, and each side checks the other's user id
// (SO_PEERCRED) before a byte is read. A request is one word and a line
// break; the answer is "ok" and a line break once the request was handed on.
namespace marlovent::shell {

enum class InstanceRequest : std::uint8_t {
  // A plain start: the main window is shown as a start shows it.
  Start,
  // `--show`: what the launch shortcut does.
  Show,
  // `--quick-paste`: what the quick-paste shortcut does.
  QuickPaste,
};

std::string_view instance_request_word(InstanceRequest request);
std::optional<InstanceRequest> instance_request_from_word(std::string_view word);

class InstanceListener {
 public:
  // Listens at every path of `paths` it can bind (at least one). Only the
  // holder of the instance lock binds, so a socket file left at a path by
  // an instance that ended is removed first.
  static core::Expected<InstanceListener, std::string> bind(const std::vector<std::filesystem::path>& paths);
  static core::Expected<InstanceListener, std::string> bind(const std::filesystem::path& path);

  InstanceListener(InstanceListener&&) noexcept = default;
  InstanceListener& operator=(InstanceListener&&) noexcept = default;
  ~InstanceListener();

  // Answers connections until `stop`, side by side: a peer of another user
  // is closed unread, a request is handed to `handle` and answered; a peer
  // that sends no request within its own short deadline, or something
  // else, is closed without an answer, and no peer waits behind another's
  // silence. Sleeps while nothing comes.
  void serve(std::stop_token stop, const std::function<void(InstanceRequest)>& handle);

  // The paths it listens at.
  std::vector<std::filesystem::path> paths() const;

 private:
  struct Bound {
    core::UniqueFd socket;
    std::filesystem::path path;
  };
  explicit InstanceListener(std::vector<Bound> bound) : bound_(std::move(bound)) {}
  std::vector<Bound> bound_;
};

enum class HandOver : std::uint8_t {
  // The running program took the request.
  Delivered,
  // Nothing listens at the path (yet): the running program may still be
  // starting.
  NoListener,
  // Something answered that is not the running program of this user, or
  // it took no request within `timeout`.
  NotAnswered,
};

HandOver send_instance_request(const std::filesystem::path& path, InstanceRequest request,
                               std::chrono::milliseconds timeout);
// Tries each path in order until one delivers: NoListener only when none
// listens, NotAnswered when one was reached but did not take the request
// and none after it did.
HandOver send_instance_request(const std::vector<std::filesystem::path>& paths, InstanceRequest request,
                               std::chrono::milliseconds timeout);

}  // namespace marlovent::shell
