#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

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
  // Listens at `path`. Only the holder of the instance lock binds, so a
  // socket file left there by an instance that ended is removed first.
  static core::Expected<InstanceListener, std::string> bind(const std::filesystem::path& path);

  InstanceListener(InstanceListener&&) noexcept = default;
  InstanceListener& operator=(InstanceListener&&) noexcept = default;
  ~InstanceListener();

  // Answers connections one at a time until `stop`: a peer of another user
  // is closed unread, a request is handed to `handle` and answered; a peer
  // that sends no request within a few seconds, or something else, is
  // closed without an answer. Sleeps between connections.
  void serve(std::stop_token stop, const std::function<void(InstanceRequest)>& handle);

 private:
  InstanceListener(core::UniqueFd socket, std::filesystem::path path)
      : socket_(std::move(socket)), path_(std::move(path)) {}
  core::UniqueFd socket_;
  std::filesystem::path path_;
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

}  // namespace marlovent::shell
