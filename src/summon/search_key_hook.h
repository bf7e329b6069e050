#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/hooks.h"
#include "summon/background.h"
#include "summon/shell.h"

// Ctrl+F opens the history search while the main window floats without the
// keyboard focus: the hook takes the key-down from the application in front
// and reports each press once, however long the keys are held.
namespace marlovent::summon {

inline constexpr std::string_view SHORTCUT_OPEN_SEARCH_EVENT = "shortcut-open-search";

struct OpenSearch {};

class SearchKeyHook {
 public:
  explicit SearchKeyHook(Shell& shell) : shell_(shell) {}

  // The hook procedure; true swallows the key.
  bool on_key(const platform::KeyEvent& event);
  // The event thread's work on one request.
  void handle(const OpenSearch&);
  // The mode, visibility and dialog conditions of a swallow.
  bool search_allowed();
  // Ctrl+F while search is allowed, else nothing.
  std::vector<platform::Chord> swallowed_chords();
  Channel<OpenSearch>& requests() { return requests_; }

 private:
  Shell& shell_;
  Channel<OpenSearch> requests_;
};

// Once per shell: the event thread, then the hook thread.
void spawn_search_key_hook(const std::shared_ptr<Shell>& shell, Background& background);

}  // namespace marlovent::summon
