#pragma once

// The keyboard hook of text expansion: for every physical key press it
// decides whether to swallow it (only keys of a shown candidate list),
// reports Ctrl+V and Enter to input rescue, and sends the key to the
// expansion worker. It reads no settings, cache or store.

#include <atomic>
#include <optional>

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
};

bool is_modifier_chord(const platform::KeyEvent& event);
// None: the key changes nothing the worker follows (Shift, F-keys, dead keys).
std::optional<TextExpansionKeyEvent> translate_key(const platform::KeyEvent& event);
// The mouse moves the caret: any button press starts the typed text over.
std::optional<TextExpansionKeyEvent> translate_mouse(const platform::MouseEvent& event);
bool should_swallow(const platform::KeyEvent& event, const SwallowFlags& flags);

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
