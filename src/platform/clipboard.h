#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include "core/expected.h"
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace marlovent::platform {

// The clipboard formats the program reads or writes. Blocks always carry the
// Windows byte layout of the format, whatever the backend:
//   CF_UNICODETEXT       UTF-16LE text followed by one 0x0000 unit
//   CF_HDROP             a DROPFILES header and NUL-terminated UTF-16 paths
//   PreferredDropEffect  one little-endian u32 ("Preferred DropEffect")
//   HTMLFormat           the CF_HTML block, header included ("HTML Format")
//   RichTextFormat       RTF bytes with a trailing NUL ("Rich Text Format")
//   PNG                  PNG file bytes ("PNG")
//   CF_DIBV5             a BITMAPV5HEADER followed by the pixels
// A backend whose desktop speaks other types (X11 targets) translates there,
// so the capture and paste code never branches on the platform.
enum class Fmt : std::uint8_t {
  CF_UNICODETEXT,
  CF_HDROP,
  PreferredDropEffect,
  HTMLFormat,
  RichTextFormat,
  PNG,
  CF_DIBV5,
};

inline constexpr std::array<Fmt, 7> kAllFormats{
    Fmt::CF_UNICODETEXT, Fmt::CF_HDROP, Fmt::PreferredDropEffect, Fmt::HTMLFormat,
    Fmt::RichTextFormat, Fmt::PNG,      Fmt::CF_DIBV5};

// The name Windows knows the format by: the registered name for registered
// formats, the constant's name for the predefined ones.
constexpr std::string_view format_name(Fmt f) {
  switch (f) {
    case Fmt::CF_UNICODETEXT: return "CF_UNICODETEXT";
    case Fmt::CF_HDROP: return "CF_HDROP";
    case Fmt::PreferredDropEffect: return "Preferred DropEffect";
    case Fmt::HTMLFormat: return "HTML Format";
    case Fmt::RichTextFormat: return "Rich Text Format";
    case Fmt::PNG: return "PNG";
    case Fmt::CF_DIBV5: return "CF_DIBV5";
  }
  return "";
}

// Why a format that is announced cannot be had:
//   Unreadable  the owner did not render it, or the transfer broke
//   TimedOut    the owner did not answer in time; a backend that hands data
//               over from another program asks that owner nothing more about
//               the same copy, so a slow program is asked once per copy
//   TooLarge    its size − 1 exceeds the cap: oversized data is refused,
//               never cut, and where the size is announced before the data
//               (X11 INCR) none of it travels
enum class ClipError : std::uint8_t { Unreadable, TimedOut, TooLarge };

// nullopt: absent. An empty block counts as absent.
using Block = core::Expected<std::optional<std::string>, ClipError>;

// What the desktop tells of the copy on offer beside its data: facts for
// the history's rules, never a format that is stored.
struct CopyFacts {
  // The owner asked clipboard managers to look away from it (a password
  // manager's x-kde-passwordManagerHint of "secret").
  bool secret = false;
  // The backend tells which program owns each copy. Then `owner_pid` is 0
  // for a copy whose owner it could not find: nobody is credited with it,
  // least of all the window in front. When it cannot tell, the window in
  // front stands for the owner.
  bool owner_tracked = false;
  std::uint32_t owner_pid = 0;
  // The owner shows no window of its own (a command-line helper copying for
  // the program that started it).
  bool owner_windowless = false;
  // The class of the owner's window, for the name it has on the desktop.
  std::optional<std::string> owner_class;
  // When the owner cannot be told for certain among a few processes (helpers
  // in the background, each holding a connection its gone maker made):
  // those processes. None is credited with the copy; an excluded program
  // among them or their kin refuses it.
  std::vector<std::uint32_t> possible_owners;
};

// One open session of the clipboard. The destructor closes it; a session
// that changed the content moves the sequence number on when it closes.
// A write is: empty(), then set() per format; a set() that fails leaves the
// formats already set in place.
class ClipHandle {
 public:
  ClipHandle() = default;
  ClipHandle(const ClipHandle&) = delete;
  ClipHandle& operator=(const ClipHandle&) = delete;
  virtual ~ClipHandle() = default;

  virtual Block read(Fmt format, std::size_t cap) = 0;
  // Takes ownership of the clipboard and removes every format.
  virtual bool empty() = 0;
  // Only after empty() in the same session.
  virtual bool set(Fmt format, std::string bytes) = 0;
};

class Clipboard {
 public:
  Clipboard() = default;
  Clipboard(const Clipboard&) = delete;
  Clipboard& operator=(const Clipboard&) = delete;
  virtual ~Clipboard() = default;

  // Changes with every change of the content, our own writes included.
  // 0 means the backend cannot tell; callers must then never skip a read.
  virtual std::uint32_t sequence() = 0;
  // Blocks until sequence() differs from `seen` and returns true, or until
  // `stop` is requested (false). A backend that cannot report every change
  // returns false at once, and so does one that lost the means to; the
  // caller then pauses and reads again.
  virtual bool wait_for_change(std::uint32_t seen, std::stop_token stop) {
    (void)seen;
    (void)stop;
    return false;
  }
  // The content of the latest change is gone with the program that held it:
  // it quit, or gave the clipboard up, and nobody has taken it since. A
  // backend that cannot tell answers false.
  virtual bool ownerless() { return false; }
  // What the clipboard holds now is what a write of ours put there: no
  // other program has copied since. A backend that cannot tell answers
  // false.
  virtual bool holds_own_write() { return false; }
  // Needs no open session.
  virtual bool available(Fmt format) = 0;
  // The facts of the copy on offer now; needs no open session. Cheap enough
  // to ask before every read: the owner's windows are left out.
  virtual CopyFacts facts() { return {}; }
  // Adds what costs more to learn (whether the owner shows a window, and
  // its class), for a copy about to be stored.
  virtual void describe_owner(CopyFacts& facts) { (void)facts; }
  // The history refused the copy made at `sequence`: nothing of it is to be
  // kept for its program when that one quits.
  virtual void decline(std::uint32_t sequence) { (void)sequence; }
  // One attempt; null when the clipboard is held open elsewhere.
  virtual std::unique_ptr<ClipHandle> open() = 0;
  // As open(), for a write into a clipboard whose owner is gone: its
  // empty() fails when a program has copied since, even one whose change
  // we have not heard of yet, so that copy is never overwritten. A backend
  // that cannot tell opens as open() does.
  virtual std::unique_ptr<ClipHandle> open_while_ownerless() { return open(); }
  // Serves what we wrote last as the primary selection too, for windows
  // that paste from that one (X11 terminals on Shift+Insert) until another
  // program selects text or our next write. false when the desktop has no
  // primary selection or the clipboard is no longer ours.
  virtual bool share_as_primary() = 0;
  // At the program's end: what we put on the clipboard stays there for
  // pastes after we are gone, where the desktop needs a process to hold it
  // (X11). Nothing to do when the clipboard is not ours.
  virtual void hand_over() {}
};

}  // namespace marlovent::platform
