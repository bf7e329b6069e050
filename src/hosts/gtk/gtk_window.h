#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "core/perf_log.h"
#include "hosts/gtk/gtk_host.h"
#include "hosts/gtk/gtk_layer.h"
#include "hosts/gtk/gtk_schemes.h"

namespace marlovent::host::gtk {

// One GtkWindow with its web view. Every operation hops to the main thread
// and waits; once the widget is gone each one fails with "window not found".
class HostWindow final : public Window, public std::enable_shared_from_this<HostWindow> {
 public:
  // Main thread. The window starts hidden; the caller shows it. With a
  // `sibling` view its page runs in that view's web process.
  static Result<std::shared_ptr<HostWindow>> create(GtkHost& host, WebContext& web, const WindowOptions& options,
                                                    WebKitWebView* sibling);
  ~HostWindow() override;

  std::string label() const override { return label_; }

  Status show() override;
  Status show_no_activate() override;
  Status hide() override;
  Status set_focus() override;
  Status unminimize() override;
  Status maximize() override;
  Status close() override;

  Status set_size(const Extent& size) override;
  Status set_position(const Position& position) override;
  Result<platform::Point> outer_position() override;
  Result<platform::Point> inner_position() override;
  Result<platform::Size> outer_size() override;
  Result<platform::Size> inner_size() override;
  Result<double> scale_factor() override;
  Result<bool> is_visible() override;
  std::optional<bool> wait_until_visible(std::stop_token stop) override;
  Result<bool> is_maximized() override;
  Result<bool> is_focused() override;

  Status set_always_on_top(bool on) override;
  Status set_focusable(bool on) override;
  Status set_skip_taskbar(bool on) override;
  Status set_ignore_cursor_events(bool on) override;
  Status set_no_activate(bool on) override;
  Status set_click_through(bool on) override;
  Status set_topmost(bool topmost, bool show) override;
  Status set_keyboard_while_shown(bool on) override;

  Status start_dragging() override;
  Status start_resize_dragging(ResizeDirection direction) override;

  Result<std::optional<platform::Monitor>> current_monitor() override;
  platform::Wnd native() override;

  // Main thread only.
  WebKitWebView* view() const { return view_; }
  ::GtkWindow* gtk_window() const { return window_; }
  bool alive() const { return window_ != nullptr; }
  // Shows the window, taking the focus unless `activate` is false. The
  // window appears once the page has painted in it, never blank.
  void show_now(bool activate);
  // A show was asked and the page has not shown in the window yet.
  bool first_show_under_way() const { return !painted_ && (pending_show_.has_value() || revealing_); }

 private:
  HostWindow(GtkHost& host, std::string label) : host_(host), label_(std::move(label)) {}

  template <class T, class F>
  Result<T> on_main(F fn);

  int scale() const;
  void apply_accept_focus();
  void apply_input_shape();
  void apply_keep_above();
  // A layer surface takes the keyboard as the window's mode says: all of it
  // while it is asked to, else only once the user clicks into it, and
  // none while it may not be focused at all.
  void apply_layer_keyboard();

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_visibility(GtkWidget* widget, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer self);
  static void on_realize(GtkWidget*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer self);
  // The button of the last press is still held, as the X server sees it now
  // (its release may not have reached us yet).
  bool press_still_held() const;
  // Ends the window manager's move once the button is up: a release it
  // missed (it came before the move began) would leave the window
  // following the pointer.
  void watch_move_release();
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  void map_now(bool activate);
  // Until the page shows in the window: a show first waits, unmapped, for
  // the page's first view laid out, then maps the window concealed until
  // that view's frame is painted in it.
  void wait_for_first_content();
  void begin_reveal();
  // Concealed, the window has an empty X shape: mapped, yet no pixel of it
  // shows.
  void set_concealed(bool concealed);
  void wait_for_first_paint();
  void use_page_background(const std::string& css_colour);
  void reveal_after_next_paint();
  void reveal();
  // Bounds the wait for a page that hangs; one that fails stops it at once.
  void wait_at_most_for_page();
  // One line of the timing log per step of the page's first show, timed
  // from the window's making: where start-up waits, split into its parts.
  void mark_start_up(std::string_view step) const;
  void give_up_waiting();
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);

  GtkHost& host_;
  const std::string label_;
  ::GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;

  bool transparent_ = false;
  bool focusable_ = true;
  bool no_activate_ = false;
  bool ignore_cursor_ = false;
  bool click_through_ = false;
  bool always_on_top_ = false;
  bool topmost_ = false;
  platform::Size last_size_{};
  // On Wayland where the compositor has layer shell: the main window floats
  // as a layer surface.
  std::unique_ptr<LayerSurface> layer_;
  bool keyboard_while_shown_ = false;
  // The layer surface may have the keyboard when not taking all of it:
  // shown to be used, or clicked into since it was shown.
  bool click_focus_ = false;
  // The page has laid out its first view.
  bool content_ready_ = false;
  // A show waiting for that view; true when it takes the focus.
  std::optional<bool> pending_show_{};
  // Mapped and concealed until the view's first frame is painted.
  bool revealing_ = false;
  bool paint_wait_started_ = false;
  bool wait_limited_ = false;
  // The page has shown in this window; later shows map at once.
  bool painted_ = false;
  core::PerfSpan made_ = core::start_perf_span("window_start_up");

  struct PressRecord {
    guint button = 0;
    gint x_root = 0;
    gint y_root = 0;
    guint32 time = 0;
  };
  std::optional<PressRecord> last_press_{};

  // The widget's visibility as its show and hide signals last told it, for
  // threads that wait for the window to show.
  std::mutex visibility_mutex_;
  std::condition_variable_any visibility_changed_;
  bool visible_ = false;
};

}  // namespace marlovent::host::gtk
