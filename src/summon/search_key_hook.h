#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/hooks.h"
#include "core/event_kind.h"
#include "summon/background.h"
#include "summon/shell.h"

// Ctrl+F opens the history search while the main window floats without the
// keyboard focus: the hook takes the key-down from the application in front
// and reports each press once, however long the keys are held. While the
// floating window shows the quick-paste view, the hook also takes that
// view's keys (quick_paste_keys.h) and hands every press to the page.
namespace marlovent::summon {

inline constexpr core::EventKind<core::NoPayload> SHORTCUT_OPEN_SEARCH_EVENT{"shortcut-open-search"};

struct OpenSearch {};
// One press of a quick-paste key, by the page's name of it.
struct QuickPasteKey {
  std::string key;
};
using KeyHookRequest = std::variant<OpenSearch, QuickPasteKey>;

class SearchKeyHook {
 public:
  explicit SearchKeyHook(Shell& shell) : shell_(shell) {}

  // The hook procedure; true swallows the key.
  bool on_key(const platform::KeyEvent& event);
  // The event thread's work on one request.
  void handle(const KeyHookRequest& request);
  // The mode, visibility and dialog conditions of a swallow.
  bool search_allowed();
  // The same, with the quick-paste view showing.
  bool quick_paste_allowed();
  // Ctrl+F while search is allowed, the quick-paste keys while those are,
  // else nothing.
  std::vector<platform::Chord> swallowed_chords();
  Channel<KeyHookRequest>& requests() { return requests_; }

 private:
  Shell& shell_;
  Channel<KeyHookRequest> requests_;
};

// Once per shell: the event thread, then the hook thread.
void spawn_search_key_hook(const std::shared_ptr<Shell>& shell, Background& background);

}  // namespace marlovent::summon
