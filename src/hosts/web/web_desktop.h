#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hosts/web/web_tray.h"
#include "host_api/host.h"
#include "platform/desktop.h"

namespace marlovent::host::web {

// One window of the web host: a record the /desktop page draws as an iframe.
// Positions and sizes are physical pixels of the virtual screen.
struct WindowRecord {
  std::string label{};
  // The page's id in /ipc and /events; random, issued at creation.
  std::string wid{};
  std::string url{};
  std::string title{};
  platform::Rect rect{};
  platform::Size min_size{};
  bool visible = false;
  bool focused = false;
  bool maximized = false;
  bool minimized = false;
  bool decorations = true;
  bool resizable = true;
  bool transparent = false;
  bool always_on_top = false;
  bool focusable = true;
  bool skip_taskbar = false;
  bool ignore_cursor_events = false;
  bool no_activate = false;
  bool click_through = false;
  bool topmost = false;
  // Stacking: higher is nearer the viewer.
  std::uint64_t z = 0;
};

core::Json record_to_json(const WindowRecord& record);

// The screen the /desktop page offers: its viewport in physical pixels.
struct VirtualScreen {
  std::int32_t width = 1280;
  std::int32_t height = 800;
  double scale = 1.0;
};

struct PendingDialog {
  std::uint64_t id = 0;
  std::string label{};
  std::string kind{};  // "save" or "open"
  std::optional<std::string> title{};
  std::optional<std::string> default_path{};
  std::vector<DialogFilter> filters{};
  std::optional<std::optional<std::string>> answer{};
};

// The web host without its HTTP side: windows as records, the virtual
// screen, per-page outboxes for the event streams, dialogs waiting for the
// desktop page, and the main loop. The HTTP routes (web_server.h) read and
// change it; tests drive it directly.
class WebDesktop final : public Host {
 public:
  // `desktop` gives monitors and the cursor when the platform knows them;
  // `tray` is the platform's.
  WebDesktop(std::shared_ptr<core::StateRegistry> registry, platform::Desktop& desktop, platform::Tray& tray);
  ~WebDesktop() override;

  std::string_view name() const override { return "web"; }

  std::shared_ptr<Window> window(std::string_view label) override;
  std::vector<std::string> labels() override;
  Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) override;

  std::optional<platform::Monitor> primary_monitor() override;
  std::optional<platform::Monitor> monitor_from_point(platform::PointF point) override;
  std::optional<platform::PointF> cursor_position() override;

  Result<std::optional<std::string>> save_dialog(std::string_view label, const SaveDialogOptions& options) override;
  Result<std::optional<std::string>> open_dialog(std::string_view label, const OpenDialogOptions& options) override;

  platform::Tray& tray() override { return tray_; }
  WebTray& web_tray() { return tray_; }

  int run() override;
  void request_exit(int code) override;
  bool run_on_main(std::function<void()> task) override;
  bool on_main_thread() const override;

  bool deliver(std::string_view label, const core::Json& message) override;

  // --- what the HTTP side uses ----------------------------------------------
  std::optional<WindowRecord> record(std::string_view label) const;
  std::vector<WindowRecord> records() const;
  std::optional<std::string> label_of_wid(std::string_view wid) const;
  // The state the /desktop page draws: {screen, windows, dialog, tray}.
  core::Json desktop_state() const;
  std::uint64_t state_version() const;

  // A page of `wid` (re)loaded or went away.
  bool attach(std::string_view wid);
  bool detach(std::string_view wid);
  void set_screen(VirtualScreen screen);
  bool answer_dialog(std::uint64_t id, std::optional<std::string> path);
  // The user clicked the title bar's close button, or into a window.
  bool request_close(std::string_view wid);
  bool focus_from_desktop(std::string_view wid);
  // The drawn tray icon: a menu item, or (none) a left click on the icon.
  bool tray_from_desktop(std::optional<std::string> item);

  // One open event stream and what it was given so far. Every stream gets
  // every message of its pages: several pages of one window (tabs of a
  // browser, or browsers) each see each event.
  struct StreamCursor {
    std::uint64_t id = 0;
    std::uint64_t seen_state = 0;
    // Messages are numbered across all windows; the last one sent.
    std::uint64_t seen_message = 0;
    // The newest message when the stream opened: older ones are sent only
    // when they came after their page's last load.
    std::uint64_t opened_at = 0;
  };
  // `since`: the number of the last message the browser already has (a
  // reconnecting stream, or another tab's stream taken over).
  StreamCursor open_stream(std::optional<std::uint64_t> since);
  void close_stream(const StreamCursor& cursor);
  // Waits until a message for `wid` (or, with `wid` "desktop", for any page
  // or a new desktop state) is there, or `timeout` passed, or the host
  // stops. Returns the event-stream lines to send (maybe none); none when
  // the stream should end.
  std::optional<std::vector<std::string>> next_stream_data(const std::string& wid, StreamCursor& cursor,
                                                           std::chrono::milliseconds timeout);
  bool stopping() const;
  // Ends every stream and pending dialog; the loop has ended or never ran.
  void shut_down();

 private:
  class WebWindow;
  friend class WebWindow;

  struct Outbox {
    // Oldest first, each with its number.
    std::deque<std::pair<std::uint64_t, std::string>> messages;
    // The first number after the page's last load: earlier messages were
    // for a load that is gone, and a stream opened since never gets them.
    std::uint64_t loaded_from = 0;
  };

  // What a change of a record tells the pages once the lock is released.
  struct Effects {
    std::vector<std::pair<std::string, bool>> focus{};
    std::optional<platform::Size> resized{};
  };

  // Every change a window operation makes goes through here, under the lock,
  // so the desktop state and the notices stay in step.
  Status change(std::string_view label, const std::function<Status(WindowRecord&, Effects&)>& f);
  void changed_locked();
  void focus_locked(WindowRecord& target, Effects& effects);
  void blur_locked(WindowRecord& target, Effects& effects);
  void send(const std::string& label, const Effects& effects);
  void cancel_dialogs_locked(std::string_view label);
  void drop_read_messages_locked();
  core::Json desktop_state_locked() const;
  Result<std::optional<std::string>> ask(std::string_view label, PendingDialog dialog);
  double scale_locked() const;
  platform::Monitor screen_monitor_locked() const;

  platform::Desktop& desktop_;
  WebTray tray_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, WindowRecord, std::less<>> windows_;
  std::map<std::string, Outbox, std::less<>> outboxes_;
  VirtualScreen screen_{};
  std::deque<PendingDialog> dialogs_;
  std::uint64_t next_dialog_ = 1;
  std::uint64_t next_z_ = 1;
  std::uint64_t state_version_ = 1;
  std::uint64_t last_message_ = 0;
  std::uint64_t next_stream_ = 1;
  // Each open stream's last message sent: what every reader has is dropped.
  std::map<std::uint64_t, std::uint64_t> open_streams_;
  bool stopping_ = false;

  std::mutex loop_mutex_;
  std::condition_variable loop_ready_;
  std::deque<std::function<void()>> tasks_;
  std::optional<int> exit_code_;
  bool loop_ended_ = false;
  // Read by the request workers, which start before run() takes the loop.
  std::atomic<std::thread::id> main_thread_;
};

}  // namespace marlovent::host::web
