#include "hosts/gtk/gtk_window.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "hosts/answer_memory.h"
#include "hosts/gtk/gtk_monitors.h"
#include "hosts/gtk/gtk_x11.h"

namespace marlovent::host::gtk {
namespace {

constexpr const char* kMessageHandler = "marlovent";

int rounded(double v) { return static_cast<int>(std::lround(v)); }

// One page call waiting for its answer. The reply and its script context
// belong to WebKit and are let go on the main thread only; a reply still
// unanswered when the loop has ended is left to the ending process.
class PendingReply {
 public:
  PendingReply(GtkHost& host, WebKitScriptMessageReply* reply, JSCContext* context)
      : host_(host), reply_(webkit_script_message_reply_ref(reply)), context_(GRef<JSCContext>::share(context)) {}
  ~PendingReply() {
    if (host_.on_main_thread()) {
      webkit_script_message_reply_unref(reply_);
    } else {
      (void)context_.release();
    }
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // Main thread.
  void answer(const std::string& json_text) {
    auto value = GRef<JSCValue>::adopt(jsc_value_new_string(context_.get(), json_text.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
  }

 private:
  GtkHost& host_;
  WebKitScriptMessageReply* reply_;
  GRef<JSCContext> context_;
};

std::string message_text(JSCValue* value) {
  char* raw = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  GText text(raw);
  return text.get() != nullptr ? std::string(text.get()) : std::string();
}

GdkWindowEdge edge_for(ResizeDirection direction) {
  switch (direction) {
    case ResizeDirection::North: return GDK_WINDOW_EDGE_NORTH;
    case ResizeDirection::NorthEast: return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeDirection::East: return GDK_WINDOW_EDGE_EAST;
    case ResizeDirection::SouthEast: return GDK_WINDOW_EDGE_SOUTH_EAST;
    case ResizeDirection::South: return GDK_WINDOW_EDGE_SOUTH;
    case ResizeDirection::SouthWest: return GDK_WINDOW_EDGE_SOUTH_WEST;
    case ResizeDirection::West: return GDK_WINDOW_EDGE_WEST;
    case ResizeDirection::NorthWest: return GDK_WINDOW_EDGE_NORTH_WEST;
  }
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

GRef<WebKitSettings> page_settings(const WebContext& web) {
  auto settings = GRef<WebKitSettings>::adopt(webkit_settings_new());
  if (!web.gpu) {
    // Without a GPU, GL is Mesa's software renderer: some 40 MB of it in
    // this process and the web process each, for a page WebKit paints as
    // quickly on its own.
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings.get(), FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  return settings;
}

}  // namespace

Result<std::shared_ptr<HostWindow>> HostWindow::create(GtkHost& host, WebContext& web, const WindowOptions& o,
                                                        WebKitWebView* sibling) {
  if (!o.url.starts_with("index.html")) return std::unexpected(std::string("a window shows our page only"));
  std::shared_ptr<HostWindow> self(new HostWindow(host, o.label));

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  self->window_ = GTK_WINDOW(widget);
  ::GtkWindow* w = self->window_;
  // The main window only: it floats beside the work without the focus.
  // Every other window is an ordinary one of the compositor's.
  if (o.label == kMainLabel) self->layer_ = LayerSurface::attach(w, platform::Size{rounded(o.width), rounded(o.height)});
  const bool layer = self->layer_ != nullptr;
  gtk_window_set_title(w, o.title.c_str());
  gtk_window_set_default_size(w, rounded(o.width), rounded(o.height));
  GdkGeometry geometry{};
  int hints = 0;
  if (o.min_width || o.min_height) {
    geometry.min_width = rounded(o.min_width.value_or(0));
    geometry.min_height = rounded(o.min_height.value_or(0));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (o.max_width || o.max_height) {
    geometry.max_width = o.max_width ? rounded(*o.max_width) : G_MAXSHORT;
    geometry.max_height = o.max_height ? rounded(*o.max_height) : G_MAXSHORT;
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints != 0) gtk_window_set_geometry_hints(w, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  gtk_window_set_decorated(w, o.decorations);
  // GTK 3 sizes a window the user may not resize to its web view's own
  // request, whatever the page asks: a popup shorter than that request
  // stands over the desktop as an opaque box below its content. A
  // window without decorations offers the user no edge to resize by, so it
  // stays resizable for the page's own size changes.
  gtk_window_set_resizable(w, o.resizable || !o.decorations);
  gtk_window_set_deletable(w, o.closable);
  self->always_on_top_ = o.always_on_top;
  // A layer surface is above the windows and in no taskbar by its layer;
  // the hints of a toplevel (and its type, place and maximizing below)
  // have nothing to say to it.
  if (!layer) {
    gtk_window_set_keep_above(w, o.always_on_top);
    gtk_window_set_skip_taskbar_hint(w, o.skip_taskbar);
    gtk_window_set_skip_pager_hint(w, o.skip_taskbar);
  }
  // A window kept out of the taskbar is a tool that comes up on a shortcut
  // or beside another window (the main window, the popups): as a utility
  // window a tiling window manager floats it at its own size instead of
  // making it a column and re-tiling the user's windows. No fixed size:
  // the user resizes the main window, and the page the popups.
  if (o.skip_taskbar && !layer) gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_UTILITY);
  self->focusable_ = o.focusable;
  gtk_window_set_accept_focus(w, o.focusable);
  gtk_window_set_focus_on_map(w, o.focus);
  if (!layer) {
    if (o.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    if (o.x && o.y) gtk_window_move(w, rounded(*o.x), rounded(*o.y));
    if (o.maximized) gtk_window_maximize(w);
  } else if (o.x && o.y) {
    self->layer_->move_to(platform::Point{rounded(*o.x), rounded(*o.y)});
  }
  // Without a compositing manager the X server shows a transparent
  // window's clear pixels as black: such a window is painted opaque, in the
  // page's background (use_page_background).
  self->transparent_ = o.transparent && gdk_screen_is_composited(gtk_widget_get_screen(widget));
  if (self->transparent_) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
      gtk_widget_set_visual(widget, rgba);
    }
    gtk_widget_set_app_paintable(widget, TRUE);
  }

  auto content = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), kMessageHandler, nullptr);
  // Tells the page, before its own scripts run, which host it is in and the
  // label the host knows it by.
  const std::string announce = "window.__marloventHost = Object.freeze({kind: \"gtk\", label: " +
                               core::dump_json(core::Json(o.label)) + "});";
  WebKitUserScript* script = webkit_user_script_new(announce.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), script);
  webkit_user_script_unref(script);
  g_signal_connect(content.get(), "script-message-with-reply-received::marlovent", G_CALLBACK(&on_script_message),
                   self.get());
  auto settings = page_settings(web);
  // A view related to another shares its web process: every window of the
  // program in one, as the pages are all ours.
  self->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web.context.get(),
                                             "user-content-manager", content.get(), "settings", settings.get(),
                                             "related-view", sibling, nullptr));
  if (self->transparent_ || o.background_color) {
    const Rgba c = self->transparent_ ? Rgba{0, 0, 0, 0} : *o.background_color;
    const GdkRGBA color{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    webkit_web_view_set_background_color(self->view_, &color);
  }
  gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(self->view_));

  g_signal_connect(widget, "delete-event", G_CALLBACK(&on_delete), self.get());
  g_signal_connect(widget, "destroy", G_CALLBACK(&on_destroy), self.get());
  g_signal_connect(widget, "configure-event", G_CALLBACK(&on_configure), self.get());
  g_signal_connect(widget, "focus-in-event", G_CALLBACK(&on_focus), self.get());
  g_signal_connect(widget, "focus-out-event", G_CALLBACK(&on_focus), self.get());
  g_signal_connect(widget, "realize", G_CALLBACK(&on_realize), self.get());
  g_signal_connect(widget, "show", G_CALLBACK(&on_visibility), self.get());
  g_signal_connect(widget, "hide", G_CALLBACK(&on_visibility), self.get());
  g_signal_connect(self->view_, "button-press-event", G_CALLBACK(&on_button_press), self.get());
  g_signal_connect(self->view_, "button-release-event", G_CALLBACK(&on_button_release), self.get());
  // The page draws its own tooltips; WebKit's, for the same elements' title
  // attributes, would show a second one beside them, cut off at the
  // window's edge.
  g_signal_connect(self->view_, "query-tooltip",
                   G_CALLBACK(+[](GtkWidget* view, gint, gint, gboolean, GtkTooltip*, gpointer) -> gboolean {
                     g_signal_stop_emission_by_name(view, "query-tooltip");
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(self->view_, "load-changed", G_CALLBACK(&on_load_changed), self.get());
  g_signal_connect(self->view_, "load-failed", G_CALLBACK(&on_load_failed), self.get());
  g_signal_connect(self->view_, "web-process-terminated", G_CALLBACK(&on_web_process_terminated), self.get());
  g_signal_connect(self->view_, "decide-policy", G_CALLBACK(&on_decide_policy), self.get());

  gtk_widget_show(GTK_WIDGET(self->view_));
  // Realising gives the view its size now, so the page lays out at the
  // window's size while hidden and its first show only paints.
  gtk_widget_realize(widget);
  const std::string uri = std::string(kPageOrigin) + o.url;
  webkit_web_view_load_uri(self->view_, uri.c_str());
  return self;
}

HostWindow::~HostWindow() = default;

template <class T, class F>
Result<T> HostWindow::on_main(F fn) {
  auto self = shared_from_this();
  return host_.call_on_main<T>([self, fn = std::move(fn)]() -> Result<T> {
    if (!self->alive()) return std::unexpected(std::string("window not found"));
    return fn(*self);
  });
}

int HostWindow::scale() const { return window_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1; }

void HostWindow::apply_accept_focus() { gtk_window_set_accept_focus(window_, focusable_ && !no_activate_); }

void HostWindow::apply_input_shape() {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk == nullptr) return;  // applied on realize
  if (ignore_cursor_ || click_through_) {
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
    cairo_region_destroy(empty);
  } else {
    gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
  }
}

void HostWindow::apply_keep_above() {
  if (!layer_) gtk_window_set_keep_above(window_, always_on_top_ || topmost_);
}

void HostWindow::apply_layer_keyboard() {
  if (!layer_) return;
  if (!focusable_) {
    layer_->set_keyboard(LayerKeyboard::None);
  } else if (keyboard_while_shown_) {
    layer_->set_keyboard(LayerKeyboard::Exclusive);
  } else {
    layer_->set_keyboard(click_focus_ ? LayerKeyboard::OnDemand : LayerKeyboard::None);
  }
}

void HostWindow::show_now(bool activate) {
  if (painted_ || revealing_) {
    map_now(activate);
    return;
  }
  mark_start_up("show_asked");
  wait_at_most_for_page();
  if (!content_ready_) {
    // Shown once the page has laid out its first view (below).
    pending_show_ = pending_show_.value_or(false) || activate;
    return;
  }
  begin_reveal();
  map_now(activate);
}

void HostWindow::map_now(bool activate) {
  if (layer_) {
    // The compositor gives a surface that takes the focus on demand the
    // focus as it maps, and as it becomes one (sway does): a show that
    // takes no focus maps it without, until the user clicks into it.
    if (!gtk_widget_get_visible(GTK_WIDGET(window_))) click_focus_ = activate && !no_activate_;
    apply_layer_keyboard();
    gtk_widget_show(GTK_WIDGET(window_));
    return;
  }
  gtk_window_set_focus_on_map(window_, activate && focusable_ && !no_activate_);
  gtk_widget_show(GTK_WIDGET(window_));
  if (activate) gtk_window_present(window_);
}

void HostWindow::wait_at_most_for_page() {
  if (wait_limited_) return;
  wait_limited_ = true;
  // A page that fails shows at once (its signals give up waiting); one that
  // hangs still gets its window after a while.
  constexpr guint kPageWaitMs = 10'000;
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kPageWaitMs,
      +[](gpointer raw) -> gboolean {
        auto* weak = static_cast<std::weak_ptr<HostWindow>*>(raw);
        if (auto window = weak->lock(); window && window->alive()) window->give_up_waiting();
        return G_SOURCE_REMOVE;
      },
      new std::weak_ptr<HostWindow>(weak_from_this()),
      [](gpointer raw) { delete static_cast<std::weak_ptr<HostWindow>*>(raw); });
}

void HostWindow::mark_start_up(std::string_view step) const {
  if (painted_ || !core::perf_enabled()) return;
  core::finish_perf_span(made_, {{"label", label_}, {"step", std::string(step)}});
}

void HostWindow::give_up_waiting() {
  const bool under_way = first_show_under_way();
  content_ready_ = true;
  painted_ = true;
  if (std::exchange(revealing_, false)) set_concealed(false);
  if (const auto pending = std::exchange(pending_show_, std::nullopt)) map_now(*pending);
  if (under_way && label_ == kMainLabel) host_.first_show_over();
}

void HostWindow::begin_reveal() {
  // The window maps with nothing of it visible: a web view renders only
  // while mapped, and the window appears once the page's first frame is on
  // it, never blank.
  mark_start_up("mapped");
  revealing_ = true;
  set_concealed(true);
  wait_for_first_paint();
}

void HostWindow::set_concealed(bool concealed) {
  x11_set_concealed(gtk_widget_get_window(GTK_WIDGET(window_)), concealed);
}

void HostWindow::reveal() {
  if (!std::exchange(revealing_, false)) return;
  mark_start_up("revealed");
  painted_ = true;
  set_concealed(false);
  if (label_ == kMainLabel) host_.first_show_over();
}

namespace {

// Runs `body` as an async function in the page and hands its string answer
// (empty for any other, or for a failure) to `done` on the window, if the
// window is still there.
void ask_page(HostWindow& window, const char* body, void (*done)(HostWindow&, const std::string&)) {
  struct Ask {
    std::weak_ptr<HostWindow> window;
    void (*done)(HostWindow&, const std::string&);
  };
  webkit_web_view_call_async_javascript_function(
      window.view(), body, -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer raw) {
        std::unique_ptr<Ask> ask(static_cast<Ask*>(raw));
        GError* error = nullptr;
        std::string answer;
        if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result,
                                                                                   &error)) {
          if (jsc_value_is_string(value)) {
            GText text(jsc_value_to_string(value));
            if (text.get() != nullptr) answer = text.get();
          }
          g_object_unref(value);
        }
        g_clear_error(&error);
        if (auto target = ask->window.lock(); target && target->alive()) ask->done(*target, answer);
      },
      new Ask{window.weak_from_this(), done});
}

}  // namespace

void HostWindow::wait_for_first_content() {
  // Resolves once React has put the first view into #root (a hidden page
  // runs no animation frames, but mutation observers it does), or after a
  // while for a page that renders nothing there; then lays the page out and
  // loads its fonts, which a hidden page would otherwise leave until it
  // shows.
  static constexpr const char* kFirstContent = R"(
    const root = document.getElementById("root");
    if (root && root.childElementCount === 0) {
      await new Promise((resolve) => {
        const observer = new MutationObserver(() => {
          if (root.childElementCount > 0) { observer.disconnect(); resolve(); }
        });
        observer.observe(root, { childList: true });
        setTimeout(resolve, 3000);
      });
    }
    void document.body.getBoundingClientRect();
    await Promise.race([document.fonts.ready, new Promise((resolve) => setTimeout(resolve, 1500))]);
    void document.body.getBoundingClientRect();
    return "";)";
  ask_page(*this, kFirstContent, [](HostWindow& window, const std::string&) {
    window.mark_start_up("first_content");
    window.content_ready_ = true;
    if (const auto pending = std::exchange(window.pending_show_, std::nullopt)) {
      window.begin_reveal();
      window.map_now(*pending);
    }
  });
}

void HostWindow::wait_for_first_paint() {
  if (std::exchange(paint_wait_started_, true)) return;
  // Animation frames run once the window is mapped: the second begins only
  // after the first, with the page's view, was rendered. The answer is the
  // theme's background.
  static constexpr const char* kFirstPaint = R"(
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return getComputedStyle(document.documentElement).getPropertyValue("--background").trim();)";
  ask_page(*this, kFirstPaint, [](HostWindow& window, const std::string& background) {
    window.mark_start_up("first_frame");
    window.use_page_background(background);
    window.reveal_after_next_paint();
  });
}

void HostWindow::use_page_background(const std::string& css_colour) {
  // Shown where the page has not painted yet (a resize, a reload): the
  // theme's background rather than the configured light one.
  GdkRGBA colour{};
  if (transparent_ || css_colour.empty() || !gdk_rgba_parse(&colour, css_colour.c_str())) return;
  colour.alpha = 1.0;
  webkit_web_view_set_background_color(view_, &colour);
}

void HostWindow::reveal_after_next_paint() {
  // The web view's frame reaches this process after the page's answer at
  // the latest with the window's next frame: the window shows once that one
  // has been painted.
  struct Countdown {
    std::weak_ptr<HostWindow> window;
    int ticks;
  };
  gtk_widget_add_tick_callback(
      GTK_WIDGET(view_),
      +[](GtkWidget*, GdkFrameClock*, gpointer raw) -> gboolean {
        auto* countdown = static_cast<Countdown*>(raw);
        if (--countdown->ticks > 0) return G_SOURCE_CONTINUE;
        if (auto window = countdown->window.lock(); window && window->alive()) window->reveal();
        return G_SOURCE_REMOVE;
      },
      new Countdown{weak_from_this(), 2}, [](gpointer raw) { delete static_cast<Countdown*>(raw); });
}

Status HostWindow::show() {
  return on_main<void>([](HostWindow& w) -> Status {
    w.show_now(true);
    return {};
  });
}

Status HostWindow::show_no_activate() {
  return on_main<void>([](HostWindow& w) -> Status {
    w.show_now(false);
    return {};
  });
}

Status HostWindow::hide() {
  return on_main<void>([](HostWindow& w) -> Status {
    // Hidden before its page showed in it: what waited for that show goes on.
    if (w.first_show_under_way() && w.label_ == kMainLabel) w.host_.first_show_over();
    w.pending_show_.reset();
    if (!gtk_widget_get_visible(GTK_WIDGET(w.window_))) return {};
    if (w.layer_) {
      gtk_widget_hide(GTK_WIDGET(w.window_));
      // The compositor hands the keyboard back once the surface is gone;
      // keys typed for a paste next, on another connection, must find it
      // back where it was.
      sync_with_compositor(GTK_WIDGET(w.window_));
      return {};
    }
    // GTK forgets the place of an unmapped window, and the window manager
    // then places it anew on the next show (beside whatever is open, often
    // a far corner): it comes back where it was unless moved meanwhile.
    int x = 0, y = 0;
    gtk_window_get_position(w.window_, &x, &y);
    gtk_widget_hide(GTK_WIDGET(w.window_));
    gtk_window_move(w.window_, x, y);
    return {};
  });
}

Status HostWindow::set_focus() {
  return on_main<void>([](HostWindow& w) -> Status {
    if (w.pending_show_) {
      w.pending_show_ = true;
      return {};
    }
    if (w.layer_) {
      // A layer surface cannot ask for the focus, but the compositor gives
      // it to one that may take it on demand as it becomes one.
      w.click_focus_ = true;
      w.apply_layer_keyboard();
      return {};
    }
    gtk_window_present(w.window_);
    return {};
  });
}

Status HostWindow::unminimize() {
  return on_main<void>([](HostWindow& w) -> Status {
    gtk_window_deiconify(w.window_);
    return {};
  });
}

Status HostWindow::maximize() {
  return on_main<void>([](HostWindow& w) -> Status {
    if (!w.layer_) gtk_window_maximize(w.window_);
    return {};
  });
}

Status HostWindow::close() {
  return on_main<void>([](HostWindow& w) -> Status {
    if (w.label_ == kMainLabel) {
      gtk_widget_hide(GTK_WIDGET(w.window_));
    } else {
      gtk_widget_destroy(GTK_WIDGET(w.window_));
    }
    return {};
  });
}

Status HostWindow::set_size(const Extent& size) {
  return on_main<void>([size](HostWindow& w) -> Status {
    const double factor = size.unit == Unit::Physical ? w.scale() : 1.0;
    if (!(size.width > 0) || !(size.height > 0)) return std::unexpected(std::string("window size must be positive"));
    const platform::Size logical{std::max(1, rounded(size.width / factor)), std::max(1, rounded(size.height / factor))};
    if (w.layer_) {
      w.layer_->resize(logical);
    } else {
      gtk_window_resize(w.window_, logical.width, logical.height);
    }
    return {};
  });
}

Status HostWindow::set_position(const Position& position) {
  return on_main<void>([position](HostWindow& w) -> Status {
    const double factor = position.unit == Unit::Physical ? w.scale() : 1.0;
    const platform::Point point{rounded(position.x / factor), rounded(position.y / factor)};
    if (w.layer_) {
      w.layer_->move_to(point);
    } else {
      gtk_window_move(w.window_, point.x, point.y);
    }
    return {};
  });
}

Result<platform::Point> HostWindow::outer_position() {
  return on_main<platform::Point>([](HostWindow& w) -> Result<platform::Point> {
    const int s = w.scale();
    if (w.layer_) {
      const platform::Point at = w.layer_->position();
      return platform::Point{at.x * s, at.y * s};
    }
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window_))) {
      GdkRectangle frame{};
      gdk_window_get_frame_extents(gdk, &frame);
      return platform::Point{frame.x * s, frame.y * s};
    }
    int x = 0, y = 0;
    gtk_window_get_position(w.window_, &x, &y);
    return platform::Point{x * s, y * s};
  });
}

Result<platform::Point> HostWindow::inner_position() {
  return on_main<platform::Point>([](HostWindow& w) -> Result<platform::Point> {
    const int s = w.scale();
    int x = 0, y = 0;
    if (w.layer_) {
      const platform::Point at = w.layer_->position();
      return platform::Point{at.x * s, at.y * s};
    }
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window_))) {
      gdk_window_get_origin(gdk, &x, &y);
    } else {
      gtk_window_get_position(w.window_, &x, &y);
    }
    return platform::Point{x * s, y * s};
  });
}

Result<platform::Size> HostWindow::outer_size() {
  return on_main<platform::Size>([](HostWindow& w) -> Result<platform::Size> {
    const int s = w.scale();
    // The size asked last, which the compositor gives the surface on its
    // next configure.
    if (w.layer_) return platform::Size{w.layer_->size().width * s, w.layer_->size().height * s};
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window_))) {
      GdkRectangle frame{};
      gdk_window_get_frame_extents(gdk, &frame);
      return platform::Size{frame.width * s, frame.height * s};
    }
    int width = 0, height = 0;
    gtk_window_get_size(w.window_, &width, &height);
    return platform::Size{width * s, height * s};
  });
}

Result<platform::Size> HostWindow::inner_size() {
  return on_main<platform::Size>([](HostWindow& w) -> Result<platform::Size> {
    const int s = w.scale();
    if (w.layer_) return platform::Size{w.layer_->size().width * s, w.layer_->size().height * s};
    int width = 0, height = 0;
    gtk_window_get_size(w.window_, &width, &height);
    return platform::Size{width * s, height * s};
  });
}

Result<double> HostWindow::scale_factor() {
  return on_main<double>([](HostWindow& w) -> Result<double> { return static_cast<double>(w.scale()); });
}

Result<bool> HostWindow::is_visible() {
  return on_main<bool>([](HostWindow& w) -> Result<bool> {
    return w.pending_show_.has_value() || gtk_widget_get_visible(GTK_WIDGET(w.window_)) != 0;
  });
}

std::optional<bool> HostWindow::wait_until_visible(std::stop_token stop) {
  std::unique_lock lock(visibility_mutex_);
  return visibility_changed_.wait(lock, stop, [this] { return visible_; });
}

void HostWindow::on_visibility(GtkWidget* widget, gpointer data) {
  auto* self = static_cast<HostWindow*>(data);
  {
    std::lock_guard lock(self->visibility_mutex_);
    self->visible_ = gtk_widget_get_visible(widget) != 0;
  }
  self->visibility_changed_.notify_all();
  if (!gtk_widget_get_visible(widget) && self->label_ == kMainLabel) self->host_.main_window_hidden();
}

Result<bool> HostWindow::is_maximized() {
  return on_main<bool>([](HostWindow& w) -> Result<bool> { return gtk_window_is_maximized(w.window_) != 0; });
}

Result<bool> HostWindow::is_focused() {
  return on_main<bool>([](HostWindow& w) -> Result<bool> { return gtk_window_is_active(w.window_) != 0; });
}

Status HostWindow::set_always_on_top(bool on) {
  return on_main<void>([on](HostWindow& w) -> Status {
    w.always_on_top_ = on;
    w.apply_keep_above();
    return {};
  });
}

Status HostWindow::set_focusable(bool on) {
  return on_main<void>([on](HostWindow& w) -> Status {
    w.focusable_ = on;
    w.apply_accept_focus();
    w.apply_layer_keyboard();
    return {};
  });
}

Status HostWindow::set_skip_taskbar(bool on) {
  return on_main<void>([on](HostWindow& w) -> Status {
    if (w.layer_) return {};
    gtk_window_set_skip_taskbar_hint(w.window_, on);
    gtk_window_set_skip_pager_hint(w.window_, on);
    return {};
  });
}

Status HostWindow::set_ignore_cursor_events(bool on) {
  return on_main<void>([on](HostWindow& w) -> Status {
    w.ignore_cursor_ = on;
    w.apply_input_shape();
    return {};
  });
}

Status HostWindow::set_no_activate(bool on) {
  return on_main<void>([on](HostWindow& w) -> Status {
    // Neither a click nor being mapped gives the window the focus.
    w.no_activate_ = on;
    w.apply_accept_focus();
    gtk_window_set_focus_on_map(w.window_, !on && w.focusable_);
    return {};
  });
}

Status HostWindow::set_click_through(bool on) {
  return on_main<void>([on](HostWindow& w) -> Status {
    w.click_through_ = on;
    w.apply_input_shape();
    return {};
  });
}

Status HostWindow::set_topmost(bool topmost, bool show) {
  return on_main<void>([topmost, show](HostWindow& w) -> Status {
    w.topmost_ = topmost;
    w.apply_keep_above();
    if (show) w.show_now(false);
    return {};
  });
}

Status HostWindow::set_keyboard_while_shown(bool on) {
  return on_main<void>([on](HostWindow& w) -> Status {
    w.keyboard_while_shown_ = on;
    w.apply_layer_keyboard();
    return {};
  });
}

Status HostWindow::start_dragging() {
  return on_main<void>([](HostWindow& w) -> Status {
    if (w.layer_) return std::unexpected(std::string("the compositor moves this window by its place only"));
    if (!w.last_press_) return std::unexpected(std::string("no button press to drag from"));
    // A click shorter than the way here: moving now would follow the
    // pointer with no button held.
    if (!w.press_still_held()) return std::unexpected(std::string("the button is no longer down"));
    const auto& p = *w.last_press_;
    gtk_window_begin_move_drag(w.window_, static_cast<gint>(p.button), p.x_root, p.y_root, p.time);
    w.watch_move_release();
    return {};
  });
}

bool HostWindow::press_still_held() const {
  if (!last_press_ || last_press_->button < 1 || last_press_->button > 5) return false;
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return false;
  GdkModifierType mask{};
  gdk_device_get_state(pointer, gdk_screen_get_root_window(gtk_widget_get_screen(widget)), nullptr, &mask);
  return (mask & (GDK_BUTTON1_MASK << (last_press_->button - 1))) != 0;
}

void HostWindow::watch_move_release() {
  struct Watch {
    std::weak_ptr<HostWindow> window;
    int polls_left;
  };
  constexpr guint kPollMs = 40;
  // A move longer than a minute ends with its release like any other.
  auto* watch = new Watch{weak_from_this(), 60'000 / static_cast<int>(kPollMs)};
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kPollMs,
      +[](gpointer raw) -> gboolean {
        auto* watch = static_cast<Watch*>(raw);
        auto window = watch->window.lock();
        if (!window || !window->alive() || --watch->polls_left <= 0) return G_SOURCE_REMOVE;
        if (window->press_still_held()) return G_SOURCE_CONTINUE;
        x11_cancel_move_resize(gtk_widget_get_window(GTK_WIDGET(window->window_)));
        return G_SOURCE_REMOVE;
      },
      watch, [](gpointer raw) { delete static_cast<Watch*>(raw); });
}

Status HostWindow::start_resize_dragging(ResizeDirection direction) {
  return on_main<void>([direction](HostWindow& w) -> Status {
    if (w.layer_) return std::unexpected(std::string("the compositor resizes this window by its size only"));
    if (!w.last_press_) return std::unexpected(std::string("no button press to drag from"));
    if (!w.press_still_held()) return std::unexpected(std::string("the button is no longer down"));
    const auto& p = *w.last_press_;
    gtk_window_begin_resize_drag(w.window_, edge_for(direction), static_cast<gint>(p.button), p.x_root, p.y_root,
                                 p.time);
    w.watch_move_release();
    return {};
  });
}

Result<std::optional<platform::Monitor>> HostWindow::current_monitor() {
  return on_main<std::optional<platform::Monitor>>(
      [](HostWindow& w) -> Result<std::optional<platform::Monitor>> {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window_));
        if (gdk == nullptr) return std::optional<platform::Monitor>{};
        GdkDisplay* display = gdk_window_get_display(gdk);
        GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gdk);
        if (monitor == nullptr) return std::optional<platform::Monitor>{};
        return std::optional<platform::Monitor>(monitor_info(monitor));
      });
}

platform::Wnd HostWindow::native() {
  auto id = on_main<std::uint64_t>([](HostWindow& w) -> Result<std::uint64_t> {
    return x11_window_id(gtk_widget_get_window(GTK_WIDGET(w.window_)));
  });
  return platform::Wnd{id.value_or(0)};
}

// --- signals (main thread) ---------------------------------------------------

gboolean HostWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<HostWindow*>(data);
  // The page decides; the host never closes on a request.
  self->host_.notify_close_requested(self->label_);
  return TRUE;
}

void HostWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<HostWindow*>(data);
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->host_.page_changed(self->label_, PageEvent::Unloaded);
  self->host_.forget_window(self->label_);  // may drop the last reference to self
}

gboolean HostWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<HostWindow*>(data);
  const int s = self->scale();
  const platform::Size size{event->width * s, event->height * s};
  if (size != self->last_size_) {
    self->last_size_ = size;
    self->host_.notify_resized(self->label_, size);
  }
  return FALSE;
}

gboolean HostWindow::on_focus(GtkWidget*, GdkEventFocus* event, gpointer data) {
  auto* self = static_cast<HostWindow*>(data);
  // A layer surface that takes the keys on demand loses them when another
  // window is focused, but a compositor that treats on demand as exclusive
  // (sway 1.7) gives them straight back: letting go of the keyboard on the
  // way out hands them to the window the user chose. A click into the
  // window takes them again.
  if (event->in == 0 && self->layer_ && self->click_focus_ && !self->keyboard_while_shown_) {
    self->click_focus_ = false;
    self->apply_layer_keyboard();
  }
  self->host_.notify_focus_changed(self->label_, event->in != 0);
  return FALSE;
}

void HostWindow::on_realize(GtkWidget*, gpointer data) { static_cast<HostWindow*>(data)->apply_input_shape(); }

gboolean HostWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<HostWindow*>(data);
  self->last_press_ = PressRecord{event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                                  event->time};
  // The user clicked into it: now it may have the keyboard, as a window
  // shown without the focus takes it on a click elsewhere.
  if (self->layer_ && !self->click_focus_) {
    self->click_focus_ = true;
    self->apply_layer_keyboard();
  }
  return FALSE;  // the page gets the press as well
}

gboolean HostWindow::on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<HostWindow*>(data);
  if (self->last_press_ && self->last_press_->button == event->button) self->last_press_.reset();
  return FALSE;
}

void HostWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<HostWindow*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    self->mark_start_up("load_committed");
    self->host_.page_changed(self->label_, PageEvent::Loaded);
  }
  if (event == WEBKIT_LOAD_FINISHED && !self->content_ready_) {
    self->mark_start_up("load_finished");
    self->wait_for_first_content();
  }
}

void HostWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* self = static_cast<HostWindow*>(data);
  self->give_up_waiting();
  self->host_.page_changed(self->label_, PageEvent::Unloaded);
}

gboolean HostWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
  static_cast<HostWindow*>(data)->give_up_waiting();
  return FALSE;  // WebKit shows its error page
}

gboolean HostWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // Loads of our own page only: links, redirects and dropped files
      // (which navigate to their file: URI) elsewhere are refused.
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && is_page_uri(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_ignore(decision);  // never a download
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

gboolean HostWindow::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                       gpointer data) {
  auto* self = static_cast<HostWindow*>(data);
  GtkHost& host = self->host_;
  auto pending = std::make_shared<PendingReply>(host, reply, jsc_value_get_context(value));
  auto request = parse_ipc_request(message_text(value));
  if (!request) {
    pending->answer(ipc_failure(nullptr, request.error()));
    return TRUE;
  }
  Bridge* bridge = host.bridge();
  if (bridge == nullptr) {
    pending->answer(ipc_failure(request->id, "host stopped"));
    return TRUE;
  }
  // The label is ours, never the page's claim; the origin is the view's.
  const char* uri = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
  const bool local = uri != nullptr && is_page_uri(uri);
  bridge->handle(self->label_, local, std::move(*request), [&host, pending](std::string answer) {
    host.run_on_main([pending, answer = std::move(answer)]() mutable {
      pending->answer(answer);
      release_answer(answer);
    });
  });
  return TRUE;
}

}  // namespace marlovent::host::gtk
