#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_kind.h"
#include "platform/hooks.h"

// The keys the quick-paste view promises while it floats without the
// keyboard focus: digits and Enter paste, the arrows move, Escape closes,
// letters, Space and Backspace edit its search. The search key hook takes
// them from the application in front for exactly as long as the view shows
// and hands each press to the page.
namespace marlovent::summon {

// One press of the view's keys, by the page's name of the key.
struct QuickPasteKeyPress {
  std::string key;
};
constexpr auto describe(const QuickPasteKeyPress*) {
  return core::record("QuickPasteKeyPress", core::field("key", &QuickPasteKeyPress::key));
}
inline constexpr core::EventKind<QuickPasteKeyPress> QUICK_PASTE_KEY_EVENT{"quick-paste-key"};

// Every chord the view takes.
const std::vector<platform::Chord>& quick_paste_chords();

// The page's name of the key (as a DOM KeyboardEvent's `key`) when the
// event is one of the view's chords, else none.
std::optional<std::string> quick_paste_key(const platform::KeyEvent& event);

}  // namespace marlovent::summon
