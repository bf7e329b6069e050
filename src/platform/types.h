#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace marlovent::platform {

// A window of any application, ours included. The id is opaque: an HWND on
// Windows, an X window id on X11, a counter in the sim. 0 is "no window".
struct Wnd {
  std::uint64_t id = 0;

  constexpr explicit operator bool() const { return id != 0; }
  friend constexpr auto operator<=>(const Wnd&, const Wnd&) = default;
};

inline constexpr Wnd kNoWnd{};

// Screen positions are physical pixels of the virtual screen; they may be
// negative on a monitor left of or above the primary one.
struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend constexpr bool operator==(const Point&, const Point&) = default;
};

// The cursor as the shell reports it: physical pixels, not yet rounded.
struct PointF {
  double x = 0.0;
  double y = 0.0;
  friend constexpr bool operator==(const PointF&, const PointF&) = default;
};

struct Size {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend constexpr bool operator==(const Size&, const Size&) = default;
};

// Edges in physical pixels, right and bottom exclusive. Extents are 64-bit
// so that a rectangle spanning the whole 32-bit range does not overflow.
struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  constexpr std::int64_t width() const { return std::int64_t{right} - left; }
  constexpr std::int64_t height() const { return std::int64_t{bottom} - top; }
  constexpr bool empty() const { return right <= left || bottom <= top; }
  constexpr bool contains(Point p) const {
    return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
  }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

struct Monitor {
  std::string name{};
  Rect area{};
  // The area without task bars and docks; equal to `area` when unknown.
  Rect work_area{};
  double scale_factor = 1.0;
  bool primary = false;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

// An operating-system failure: errno on POSIX, the Win32 error code on
// Windows. The message is for diagnostics of our own, never for the user.
struct OsError {
  int code = 0;
  std::string message{};
  friend bool operator==(const OsError&, const OsError&) = default;
};

}  // namespace marlovent::platform

template <>
struct std::hash<marlovent::platform::Wnd> {
  std::size_t operator()(const marlovent::platform::Wnd& w) const noexcept {
    return std::hash<std::uint64_t>{}(w.id);
  }
};
