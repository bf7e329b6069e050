#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/hooks.h"
#include "platform/types.h"
#include "summon/background.h"
#include "core/event_kind.h"
#include "summon/shell.h"

// While the main window floats without activation, a press and release in
// its card area (moving less than 11 px) is a card click the page resolves,
// and a left press outside the program's windows hides them. The hook only
// looks and hands its findings to an event thread; it never swallows.
namespace marlovent::summon {

// Where the card click landed, in screen pixels.
struct SurfaceCardClick {
  std::int64_t screen_x = 0;
  std::int64_t screen_y = 0;
};
constexpr auto describe(const SurfaceCardClick*) {
  return core::record("SurfaceCardClick", core::field("screen_x", &SurfaceCardClick::screen_x),
                      core::field("screen_y", &SurfaceCardClick::screen_y));
}
inline constexpr core::EventKind<SurfaceCardClick> SURFACE_CARD_CLICK_EVENT{"shortcut-surface-card-click"};
inline constexpr std::int64_t HEADER_STRIP_LAST_ROW = 41;
inline constexpr std::int64_t HEADER_DRAG_RIGHT_MARGIN = 118;
inline constexpr std::int64_t CONTENT_RIGHT_MARGIN = 42;
inline constexpr std::int64_t CARD_CLICK_SLOP = 11;

struct SurfaceClick {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool inside = false;
  friend bool operator==(const SurfaceClick&, const SurfaceClick&) = default;
};

// Relative to the window's rectangle; physical pixels, never scaled.
bool in_header_drag_area(const platform::Rect& window, platform::Point p);
bool in_card_area(const platform::Rect& window, platform::Point p);
// The larger of the two axis distances.
std::int64_t click_distance(platform::Point from, platform::Point to);

class SurfaceHook {
 public:
  explicit SurfaceHook(Shell& shell) : shell_(shell) {}

  // The hook procedure: one left-button or move event of the desktop.
  void on_mouse(const platform::MouseEvent& event);
  // The event thread's work on one finding.
  void handle(const SurfaceClick& click);
  Channel<SurfaceClick>& clicks() { return clicks_; }

 private:
  // The main window's rectangle while it floats without activation.
  std::optional<platform::Rect> floating_main_rect();

  Shell& shell_;
  Channel<SurfaceClick> clicks_;
};

// Once per shell: the event thread, then the hook thread.
void spawn_surface_hook(const std::shared_ptr<Shell>& shell, Background& background);

}  // namespace marlovent::summon
