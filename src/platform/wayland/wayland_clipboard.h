#pragma once

// The clipboard group of the wayland backend, through the compositor's
// clipboard-manager protocol: every selection of the seat reaches us
// whichever window has the focus, reads ask its owner through a pipe, and
// our writes are a data source of ours that the compositor hands other
// programs' requests to. Blocks keep the Windows layout of each format
// (clip_types.h has the mapping to MIME types).

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/expected.h"
#include "platform/clipboard.h"
#include "platform/wayland/data_control_binding.h"
#include "platform/wayland/wayland_session.h"

struct zwlr_data_control_manager_v1;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;

namespace marlovent::platform::wayland {

class WaylandClipboard final : public Clipboard {
 public:
  // The session's clipboard-manager global bound, before the session starts;
  // an error when the compositor offers none.
  static core::Expected<std::unique_ptr<WaylandClipboard>, std::string> attach(WaylandSession& session);
  ~WaylandClipboard() override;

  std::uint32_t sequence() override;
  bool wait_for_change(std::uint32_t seen, std::stop_token stop) override;
  bool ownerless() override;
  bool available(Fmt format) override;
  // The password manager's hint; the protocol names no owner, so the window
  // in front stands for it.
  CopyFacts facts() override;
  std::unique_ptr<ClipHandle> open() override;
  bool share_as_primary() override;
  // Our keeper takes what we serve when we quit, as on X11.
  void hand_over() override;
  // The selection is a source of ours.
  bool owns();

  // One selection as the compositor announced it: its types, and the
  // protocol object, which lives as long as a reader still holds it.
  struct Offer;
  struct Source;

 private:
  class Session;
  friend struct DeviceListener;
  friend struct SourceListener;

  WaylandClipboard(WaylandSession& session, const DataControlBinding& binding);
  std::shared_ptr<Offer> current_offer();
  // The offer names a local file in its uri-list (asked once per offer).
  bool names_local_files(const std::shared_ptr<Offer>& offer);
  // The offer carries the hint of a secret (asked once per offer).
  bool marked_secret(const std::shared_ptr<Offer>& offer);
  core::Expected<std::optional<std::string>, ClipError> receive(const std::shared_ptr<Offer>& offer,
                                                                const std::string& type, std::size_t max_bytes);
  // On the event thread: a source of ours serving `blocks`, set as the
  // selection (or the primary selection).
  void publish(std::shared_ptr<const std::map<Fmt, std::string>> blocks, bool primary);
  void selection_changed(zwlr_data_control_offer_v1* offer);
  void source_cancelled(Source* source);
  std::shared_ptr<Offer> adopt(zwlr_data_control_offer_v1* offer);

  WaylandSession& session_;
  DataControlBinding binding_;
  zwlr_data_control_manager_v1* manager_;
  zwlr_data_control_device_v1* device_ = nullptr;

  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::uint32_t sequence_ = 0;
  bool finished_ = false;
  std::shared_ptr<Offer> current_;
  // The latest change emptied the clipboard because another program's
  // copy went away (see selection_changed).
  bool ownerless_ = false;
  // Offers announced but not yet named as a selection (event thread).
  std::map<zwlr_data_control_offer_v1*, std::shared_ptr<Offer>> announced_;
  std::shared_ptr<Offer> primary_;
  // The blocks of our selection while it is ours.
  std::shared_ptr<const std::map<Fmt, std::string>> owned_;
  Source* owned_source_ = nullptr;
  Source* primary_source_ = nullptr;
  // Our selection was cancelled since the last selection event (event
  // thread).
  bool ours_replaced_ = false;
  // Writers one at a time, as on the other desktops.
  std::mutex write_mutex_;
};

}  // namespace marlovent::platform::wayland
