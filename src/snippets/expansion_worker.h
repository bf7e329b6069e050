#pragma once

// The thread that turns the hook's key events into text expansions: per
// key it reads the settings and the foreground application, applies the
// key to its typing state, keeps the candidate popup up to date, tells the
// hook which keys to swallow and, on an accepted trigger, expands it or
// asks the page for the snippet's variables. Typed text is never logged or
// stored.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "clipboard/paste_target.h"
#include "platform/platform.h"
#include "settings/settings_records.h"
#include "snippets/expansion_cache.h"
#include "core/event_kind.h"
#include "snippets/expansion_executor.h"
#include "snippets/expansion_hook.h"
#include "snippets/expansion_manager.h"
#include "snippets/key_state.h"
#include "storage/clipboard_repository.h"
#include "storage/settings_repository.h"
#include "summon/background.h"

namespace marlovent::snippets {

// A TextExpansionCandidatesPayload with the caret's box when there are rows.
inline constexpr core::EventKind<core::Json> TEXT_EXPANSION_CANDIDATES_EVENT{"text-expansion-candidates-updated"};
// A TextExpansionMatch whose snippet asks for its variables.
inline constexpr core::EventKind<core::Json> TEXT_EXPANSION_VARIABLE_EVENT{"text-expansion-variable-request"};

// What the worker works with; everything outlives the worker.
struct ExpansionWorkerDeps {
  platform::Platform platform;
  std::shared_ptr<storage::ClipboardRepository> repository;
  std::shared_ptr<storage::SettingsRepository> settings;
  std::shared_ptr<TextExpansionCache> cache;
  std::shared_ptr<TextExpansionManager> manager;
  std::shared_ptr<clipboard::PasteTarget> target;
  std::shared_ptr<clipboard::AppWindows> windows;  // may be null
  std::function<void(std::string_view event, const core::Json& payload)> emit;
  // Records the paste target and brings the main window up for the
  // variable dialog.
  std::function<void()> ask_for_variables;
};

TextExpansionContext build_text_expansion_context(const settings::AppSettings& settings,
                                                  const std::optional<std::string>& exe_name, bool composing,
                                                  bool password_field);
bool snippet_needs_variables(TextExpansionCache& cache, const TextExpansionMatch& match);

class TextExpansionWorker {
 public:
  TextExpansionWorker(ExpansionWorkerDeps deps, SwallowFlags& flags) : deps_(std::move(deps)), flags_(flags) {}
  // One key event, in arrival order.
  void handle(const TextExpansionKeyEvent& event);

 private:
  void emit_payload(const TextExpansionCandidatesPayload& payload, const TextExpansionContext& context);
  void emit_empty();
  bool focused_field_is_password();
  // The caret of the focused field, where the accessibility API tells.
  std::optional<platform::Rect> focused_caret();

  ExpansionWorkerDeps deps_;
  SwallowFlags& flags_;
  TextExpansionKeyBuffer buffer_;
};

// Starts the worker thread, then the hook threads (keyboard and mouse), on
// `background`; the hook feeds input rescue whatever the settings say.
// A second call does nothing.
void spawn_text_expansion_hook(ExpansionWorkerDeps deps, summon::Background& background);

}  // namespace marlovent::snippets
