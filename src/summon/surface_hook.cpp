#include "summon/surface_hook.h"

#include <algorithm>

#include "core/perf_log.h"
#include "summon/app_windows.h"
#include "summon/window_states.h"

namespace marlovent::summon {
namespace {

struct Offset {
  std::int64_t dx, dy, width, height;
};

Offset offset_in(const platform::Rect& r, platform::Point p) {
  return {std::int64_t{p.x} - r.left, std::int64_t{p.y} - r.top, r.width(), r.height()};
}

bool main_window_floating(Shell& shell) {
  return shell.state().current_mode() == WindowMode::shortcut_no_activate && shell.state().main_window_known.load();
}

}  // namespace

bool in_header_drag_area(const platform::Rect& window, platform::Point p) {
  const Offset o = offset_in(window, p);
  return o.dx >= 0 && o.dy >= 0 && o.dy <= HEADER_STRIP_LAST_ROW && o.dx < o.width - HEADER_DRAG_RIGHT_MARGIN;
}

bool in_card_area(const platform::Rect& window, platform::Point p) {
  const Offset o = offset_in(window, p);
  return o.dx >= 0 && o.dy > HEADER_STRIP_LAST_ROW && o.dx < o.width - CONTENT_RIGHT_MARGIN && o.dy < o.height;
}

std::int64_t click_distance(platform::Point from, platform::Point to) {
  return std::max(std::abs(std::int64_t{to.x} - from.x), std::abs(std::int64_t{to.y} - from.y));
}

std::optional<platform::Rect> SurfaceHook::floating_main_rect() {
  if (!main_window_floating(shell_)) return std::nullopt;
  auto main = shell_.main_window();
  if (!main || !window_visible(*main)) return std::nullopt;
  const auto rect = window_rect(*main);
  // A window whose rectangle cannot be read still floats: a move or a
  // release is judged on the press alone.
  return rect.value_or(platform::Rect{});
}

void SurfaceHook::on_mouse(const platform::MouseEvent& event) {
  using platform::MouseMsg;
  if (event.msg != MouseMsg::Move && event.msg != MouseMsg::LeftDown && event.msg != MouseMsg::LeftUp) return;
  PendingCardClick& card = shell_.state().card_click;
  // Motion is the bulk of the desktop's events: without a pending press it
  // needs no look at the window.
  if (event.msg == MouseMsg::Move && !card.pending.load()) return;
  const auto rect = floating_main_rect();
  if (!rect) {
    card.clear();
    return;
  }
  const platform::Point down{card.down_x.load(), card.down_y.load()};
  switch (event.msg) {
    case MouseMsg::Move:
      if (card.pending.load() && click_distance(down, event.pt) >= CARD_CLICK_SLOP) card.pending.store(false);
      return;
    case MouseMsg::LeftDown:
      if (!rect->empty() && in_header_drag_area(*rect, event.pt)) {
        card.pending.store(false);
      } else if (in_card_area(*rect, event.pt)) {
        card.down_x.store(event.pt.x);
        card.down_y.store(event.pt.y);
        card.pending.store(true);
      } else if (!rect->contains(event.pt)) {
        clicks_.send({event.pt.x, event.pt.y, false});
      }
      return;
    case MouseMsg::LeftUp:
      if (card.pending.exchange(false) && click_distance(down, event.pt) < CARD_CLICK_SLOP &&
          in_card_area(*rect, event.pt)) {
        clicks_.send({event.pt.x, event.pt.y, true});
      }
      return;
    default: return;
  }
}

void SurfaceHook::handle(const SurfaceClick& click) {
  auto main = shell_.main_window();
  if (!main || !window_visible(*main)) return;
  const bool floating = shell_.state().current_mode() == WindowMode::shortcut_no_activate;
  if (click.inside) {
    if (floating) (void)shell_.emit_all(SURFACE_CARD_CLICK_EVENT.name, SURFACE_CARD_CLICK_EVENT.payload({click.x, click.y}));
    return;
  }
  if (floating && !point_in_app_windows(shell_, {click.x, click.y})) {
    core::log_perf_event("outside_click_hide", 0.0);
    core::discard(hide_all_windows(shell_), "a click has nobody to tell; the next one hides again");
  }
}

void spawn_surface_hook(const std::shared_ptr<Shell>& shell, Background& background) {
  if (shell->state().surface_hook_started.exchange(true)) return;
  auto hook = std::make_shared<SurfaceHook>(*shell);
  background.spawn([shell, hook](std::stop_token stop) {
    while (auto click = hook->clicks().receive(stop)) hook->handle(*click);
  });
  background.spawn([shell, hook](std::stop_token stop) {
    auto installed = shell->platform().hooks.install_mouse();
    if (!installed) {
      shell->state().surface_hook_started.store(false);
      core::log_perf_event("shortcut_surface_hook_install", 0.0, {{"success", "false"}});
      return;
    }
    core::log_perf_event("shortcut_surface_hook_install", 0.0, {{"success", "true"}});
    platform::MouseHook& mouse = **installed;
    std::stop_callback wake(stop, [&mouse] { mouse.wake(); });
    const std::function<void(const platform::MouseEvent&)> handler = [&hook](const platform::MouseEvent& e) {
      hook->on_mouse(e);
    };
    while (!stop.stop_requested()) {
      mouse.wait();
      while (mouse.step(handler)) {
      }
    }
  });
}

}  // namespace marlovent::summon
