#pragma once

// The clipboard group of the gnome backend, through our Shell extension:
// the shell tells us of every change of the clipboard with its types,
// reads hand over the data of one type, and our writes become the shell's
// own copy, which outlives us. Blocks keep the Windows layout of each
// format (clip_types.h has the mapping to MIME types).

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clipboard.h"
#include "platform/gnome/gnome_shell_bus.h"

namespace marlovent::platform::gnome {

// The type a password manager adds to a copy of a secret ("secret"): the
// copy is kept from the history as the privacy rules keep a password
// manager's copies.
inline constexpr std::string_view kPasswordManagerHint = "x-kde-passwordManagerHint";

// The one type a write is served as: the shell holds a single type per
// copy, so the one most programs paste such an item from.
std::optional<std::string> served_type(const std::map<Fmt, std::string>& blocks);

class GnomeClipboard final : public Clipboard {
 public:
  explicit GnomeClipboard(GnomeShellBus& bus);

  std::uint32_t sequence() override;
  bool wait_for_change(std::uint32_t seen, std::stop_token stop) override;
  bool ownerless() override;
  bool available(Fmt format) override;
  std::unique_ptr<ClipHandle> open() override;
  bool share_as_primary() override { return false; }

  class Handle;

 private:
  struct Snapshot {
    std::uint32_t sequence = 0;
    std::vector<std::string> types;
  };
  Snapshot snapshot();
  void changed(std::vector<std::string> types, bool ours);
  // The data of one type as the shell hands it over, at most `limit` bytes
  // and one more to tell an oversized copy.
  core::Expected<std::string, ClipError> receive(const std::string& type, std::size_t limit);
  bool names_local_files(const Snapshot& at);
  bool publish(const std::map<Fmt, std::string>& blocks);

  GnomeShellBus& bus_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::uint32_t sequence_ = 1;
  std::vector<std::string> types_;
  bool ownerless_ = false;
  // Whether the uri-list of a sequence names a local file (asked once).
  std::optional<std::pair<std::uint32_t, bool>> local_files_;
  std::mutex write_mutex_;
};

}  // namespace marlovent::platform::gnome
