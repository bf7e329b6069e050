#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/shell_open.h"

namespace marlovent::platform::sim {

struct ShellCall {
  enum class Verb : std::uint8_t { OpenUrl, OpenFolder, Reveal };
  Verb verb = Verb::OpenUrl;
  // The one argument the opener program would get.
  std::string argument{};
  friend bool operator==(const ShellCall&, const ShellCall&) = default;
};

// Records what would have been started; refused arguments are not recorded.
class SimShellOpen final : public ShellOpen {
 public:
  bool open_url(std::string_view url) override;
  bool open_folder(const std::filesystem::path& folder) override;
  bool reveal(const std::filesystem::path& file) override;

  // The opener program cannot be started.
  void fail(bool failing);
  std::vector<ShellCall> calls() const;

 private:
  bool record(ShellCall::Verb verb, std::string argument);

  mutable std::mutex mutex_;
  bool failing_ = false;
  std::vector<ShellCall> calls_;
};

}  // namespace marlovent::platform::sim
