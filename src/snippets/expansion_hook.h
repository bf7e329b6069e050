#pragma once

// The keyboard hook of text expansion: for every physical key press it
// decides whether to swallow it (only keys of a shown candidate list),
// reports Ctrl+V and Enter to input rescue, and sends the key to the
// expansion worker. It reads no settings, cache or store.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/hooks.h"
#include "snippets/key_state.h"
#include "summon/background.h"

namespace marlovent::snippets {

// What the worker tells the hook about the candidate list; the worker is
// the only writer.
struct SwallowFlags {
  std::atomic<bool> candidates_visible{false};
  std::atomic<bool> enter_confirms{false};
  std::atomic<bool> tab_confirms{false};
  void clear() {
    candidates_visible.store(false);
    enter_confirms.store(false);
    tab_confirms.store(false);
  }

  // A backend that takes keys from the other applications ahead of time
  // (X11 grabs them) follows the flags: the hook thread attaches it once
  // the hook is installed, and the worker calls changed() after each write.
  // `follow` hears the chords should_swallow takes now, each time they
  // differ from the last ones it heard.
  void attach(std::function<void(std::vector<platform::Chord>)> follow);
  void changed();

 private:
  std::mutex follow_mutex_;
  std::function<void(std::vector<platform::Chord>)> follow_;
  std::optional<std::vector<platform::Chord>> followed_;
};

bool is_modifier_chord(const platform::KeyEvent& event);
// None: the key changes nothing the worker follows (Shift, F-keys, dead keys).
std::optional<TextExpansionKeyEvent> translate_key(const platform::KeyEvent& event);
// The mouse moves the caret: any button press starts the typed text over.
std::optional<TextExpansionKeyEvent> translate_mouse(const platform::MouseEvent& event);
bool should_swallow(const platform::KeyEvent& event, const SwallowFlags& flags);
// The chords should_swallow takes under the flags as they are now: keys of
// the candidate list alone or with Shift, which is no chord.
std::vector<platform::Chord> swallowed_chords(const SwallowFlags& flags);

class TextExpansionHook {
 public:
  TextExpansionHook(SwallowFlags& flags, summon::Channel<TextExpansionKeyEvent>& keys) : flags_(flags), keys_(keys) {}
  // The hook procedure; true swallows the key.
  bool on_key(const platform::KeyEvent& event);
  void on_mouse(const platform::MouseEvent& event);

 private:
  SwallowFlags& flags_;
  summon::Channel<TextExpansionKeyEvent>& keys_;
};

}  // namespace marlovent::snippets
