#pragma once

// The clipboard group of the x11 backend: CLIPBOARD through X selections.
// Reads ask the current owner per target on a connection of the session;
// writes are served by our own selection owner on its X thread, so other
// programs can paste them after we wrote them. The blocks keep the Windows
// layout of each format (see platform/clip_types.h for the mapping).

#include <cstdint>
#include <filesystem>
#include "core/expected.h"
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "platform/x11/x11_selection.h"

namespace marlovent::platform::x11 {

class X11Clipboard final : public Clipboard {
 public:
  // Connects to `display_name` ($DISPLAY when none) and starts the owner.
  static core::Expected<std::unique_ptr<X11Clipboard>, std::string> connect(std::optional<std::string> display_name);

  std::uint32_t sequence() override;
  bool wait_for_change(std::uint32_t seen, std::stop_token stop) override;
  bool available(Fmt format) override;
  bool ownerless() override;
  bool holds_own_write() override { return owns(); }
  // The owner's process from the X server, and the password manager's hint.
  CopyFacts facts() override;
  void describe_owner(CopyFacts& facts) override;
  void decline(std::uint32_t sequence) override;
  std::unique_ptr<ClipHandle> open() override;
  std::unique_ptr<ClipHandle> open_while_ownerless() override;
  bool share_as_primary() override;
  // To a keeper process of ours (x11_clipboard_keeper.h).
  void hand_over() override;
  // The program run as the keeper: this one unless set.
  void set_keeper_program(std::filesystem::path program) { keeper_program_ = std::move(program); }
  // Whether what the clipboard holds is ours.
  bool owns() const { return owner_->owns(); }

 private:
  class Session;

  struct Offer {
    std::uint32_t sequence = 0;
    std::vector<std::string> targets;
    // text/uri-list alone counts as a file list only when it names a file.
    bool local_files = false;
    CopyFacts facts;
  };

  X11Clipboard(std::optional<std::string> display_name, std::unique_ptr<SelectionOwner> owner);
  const char* display() const { return display_name_ ? display_name_->c_str() : nullptr; }
  // What the owner offers now, cached per sequence number.
  // `reader` is opened only when the cache cannot answer.
  core::Expected<Offer, TransferFailure> offer(std::optional<SelectionReader>& reader);
  static bool offered(const Offer& offer, Fmt format);
  // The spare reading connection, or a new one. Opening a connection costs
  // several round trips, and a pass runs in the moment between another
  // program's copy and its next, which may replace it.
  std::optional<SelectionReader> take_reader();
  // Keeps a connection whose transfers all ended cleanly for the next session.
  void keep_reader(std::optional<SelectionReader>& reader);

  std::optional<std::string> display_name_;
  std::optional<std::filesystem::path> keeper_program_;
  std::unique_ptr<SelectionOwner> owner_;
  // A copy whose owner let a transfer time out: asking it again for that
  // copy would only queue more work on a program already busy.
  // With a format: that format alone of the copy; without: the whole copy.
  bool slow(std::uint32_t sequence, std::optional<Fmt> format = std::nullopt);
  void mark_slow(std::uint32_t sequence, std::optional<Fmt> format = std::nullopt);

  std::mutex offer_mutex_;
  std::optional<Offer> offer_;
  std::uint32_t slow_sequence_ = 0;
  // The formats of the slow copy that timed out; empty: all of them.
  std::set<Fmt> slow_formats_;
  std::mutex reader_mutex_;
  std::optional<SelectionReader> spare_reader_;
  // Writers one at a time: a second write waits for the first to finish
  // instead of mixing its formats into it.
  std::mutex write_mutex_;
};

}  // namespace marlovent::platform::x11
