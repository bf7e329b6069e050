/*
 * Turns key events into text expansions. The keyboard and mouse threads hand input to one shared
 * hook object, and its key events reach a single worker thread through a channel. There each event
 * is judged against freshly loaded settings and the foreground application before it changes the
 * typing buffer. The result is a candidate list for the page, a request for variables or a call to
 * expand the match. The swallow flags run the other way: the worker sets them from the list it
 * last sent, and the keyboard backend is told through an attached callback.
 */
#include "snippets/expansion_worker.h"

#include <algorithm>
#include <atomic>

#include "clipboard/source_app.h"
#include "core/perf_log.h"
#include "privacy/app_keys.h"
#include "settings/load_settings.h"
#include "snippets/app_allow_list.h"

namespace marlovent::snippets {

namespace {

bool listed(const std::vector<TextExpansionConfirmKey>& keys, TextExpansionConfirmKey key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

template <class Handler, class Hook>
void run_hook(Hook& hook, const Handler& handler, std::stop_token stop) {
  // A thread blocked in wait() does not see the stop request by itself, so the callback wakes it.
  // If stop was requested before this line, the callback runs at once, and the loop below is not
  // entered.
  std::stop_callback wake(stop, [&hook] { hook.wake(); });
  while (!stop.stop_requested()) {
    hook.wait();
    // Events are drained until step() answers false, before the thread waits again.
    while (hook.step(handler)) {
    }
  }
}

}  // namespace

TextExpansionContext build_text_expansion_context(const settings::AppSettings& settings,
                                                  const std::optional<std::string>& exe_name, bool composing,
                                                  bool password_field) {
  TextExpansionContext context;
  if (exe_name) {
    // A name that normalizes to nothing leaves app_key unset, the same as an unknown application.
    std::string key = privacy::normalize_app_key(*exe_name);
    if (!key.empty()) context.app_key = std::move(key);
  }
  context.trigger_keys = settings.snippet_expansion_trigger_keys;
  context.confirm_keys = settings.snippet_suggestion_confirm_keys;
  // Out-of-range settings are pulled to the nearest bound: a stored 0 becomes 1 and a stored 20
  // becomes 8.
  context.min_chars = std::clamp<std::uint32_t>(settings.snippet_suggestion_min_chars, 1, 8);
  context.max_items = std::clamp<std::uint32_t>(settings.snippet_suggestion_max_items, 1, 10);
  context.expansion_enabled = settings.snippet_expansion_enabled;
  context.suggestions_enabled = settings.snippet_suggestion_enabled;
  context.show_preview = settings.snippet_suggestion_show_preview;
  context.space_expands_exact = settings.snippet_suggestion_use_space_to_expand_exact_match;
  // Reads context.app_key through a view, so it has to come after the key is set above.
  context.app_allowed = is_text_expansion_allowed_for_app(
      settings, context.app_key ? std::optional<std::string_view>(*context.app_key) : std::nullopt);
  context.composing = composing;
  context.password_field = password_field;
  return context;
}

// The entry is looked up by trigger, which may belong to another snippet by now; an id that
// differs from the match's answers false, like a trigger that is gone.
bool snippet_needs_variables(TextExpansionCache& cache, const TextExpansionMatch& match) {
  auto entry = find_cached_snippet(cache, match.trigger);
  if (!entry || entry->snippet_id != match.snippet_id) return false;
  return !parse_snippet_variables_json(entry->variables_json).empty();
}

bool TextExpansionWorker::focused_field_is_password() {
  auto context = deps_.platform.a11y.open();
  if (!context) return false;
  auto focused = (*context)->focused();
  return focused && focused->is_password;
}

std::optional<platform::Rect> TextExpansionWorker::focused_caret() {
  auto context = deps_.platform.a11y.open();
  if (!context || !(*context)->focused()) return std::nullopt;
  return (*context)->caret();
}

// The flags are set even when no emit function is given. Enter and Tab count as confirm keys only
// while there are rows, so without a list both flags are off.
void TextExpansionWorker::emit_payload(const TextExpansionCandidatesPayload& payload,
                                       const TextExpansionContext& context) {
  const bool rows = !payload.candidates.empty();
  flags_.candidates_visible.store(rows);
  flags_.enter_confirms.store(rows && listed(context.confirm_keys, TextExpansionConfirmKey::Enter));
  flags_.tab_confirms.store(rows && listed(context.confirm_keys, TextExpansionConfirmKey::Tab));
  // Called after all three stores, so that whoever is told of the change does not see a half-set
  // group.
  flags_.changed();
  if (!deps_.emit) return;
  core::Json json = to_json_value(payload);
  // The list shows under the caret of the field typed in; the page falls
  // back to the pointer without one.
  if (rows) {
    if (const auto caret = focused_caret()) {
      json["caret"] = {{"x", caret->left}, {"y", caret->top}, {"width", caret->width()}, {"height", caret->height()}};
    }
  }
  deps_.emit(TEXT_EXPANSION_CANDIDATES_EVENT.name, TEXT_EXPANSION_CANDIDATES_EVENT.payload(json));
}

void TextExpansionWorker::emit_empty() {
  flags_.clear();
  flags_.changed();
  if (deps_.emit)
    deps_.emit(TEXT_EXPANSION_CANDIDATES_EVENT.name,
               TEXT_EXPANSION_CANDIDATES_EVENT.payload(to_json_value(TextExpansionCandidatesPayload{})));
}

void TextExpansionWorker::handle(const TextExpansionKeyEvent& event) {
  auto settings = settings::load_settings(*deps_.settings);
  if (!settings) {
    // The event is not applied, which would leave a gap in the typed text, so the buffer starts
    // from nothing.
    buffer_ = TextExpansionKeyBuffer{};
    return;
  }
  platform::Desktop& desktop = deps_.platform.desktop;
  const auto exe = clipboard::foreground_source_app(desktop, deps_.platform.processes);
  const platform::Wnd foreground = desktop.foreground();
  const bool composing = foreground && desktop.composing(foreground);
  auto context = build_text_expansion_context(*settings, exe, composing, false);
  // Only where expansion could act is the field asked whether it is secret.
  if (context.active()) context.password_field = focused_field_is_password();

  if (!context.active()) {
    // With an inactive context this call only records the application and drops text and list; the
    // empty snapshot is not looked at.
    apply_text_expansion_key(buffer_, event, context, {});
    emit_empty();
    return;
  }
  // Keys that arrive during a running expansion are not followed, and text typed before it cannot
  // join with text typed after it.
  if (deps_.manager->busy()) {
    buffer_ = TextExpansionKeyBuffer{};
    buffer_.app_key = context.app_key;
    emit_empty();
    return;
  }
  // One snapshot serves both the completion check here and the state of the list further down, so
  // both judge the key by the same triggers.
  const TriggerSnapshot snapshot = snapshot_text_expansion_snippets(*deps_.cache);
  if (auto match = apply_text_expansion_key(buffer_, event, context, snapshot)) {
    // Closes the list and clears the flags before the expansion or the variable request begins.
    emit_empty();
    // A snippet with variables is not expanded here: the match goes to the page, which has to come
    // back with the filled-in text.
    if (snippet_needs_variables(*deps_.cache, *match)) {
      if (deps_.ask_for_variables) deps_.ask_for_variables();
      if (deps_.emit)
        deps_.emit(TEXT_EXPANSION_VARIABLE_EVENT.name, TEXT_EXPANSION_VARIABLE_EVENT.payload(to_json_value(*match)));
      return;
    }
    ExpansionDesk desk{deps_.platform, *deps_.target, deps_.windows.get(), deps_.emit};
    core::discard(expand_text_expansion_match(*deps_.manager, desk, *deps_.repository, *settings, *match),
                  "the expansion reports its own failures to the page");
    return;
  }
  // Moving leaves the typed text as it was, so the stored rows are sent again with the new
  // selection instead of being looked up anew.
  if (std::holds_alternative<KeyMove>(event)) {
    if (!buffer_.candidates) return emit_empty();
    const auto& c = *buffer_.candidates;
    emit_payload(TextExpansionCandidatesPayload{c.state, c.prefix, c.selected, c.rows}, context);
    return;
  }
  if (std::holds_alternative<KeyEscape>(event)) return emit_empty();
  // The last argument tells the matcher whether the buffer still holds the whole typed text.
  const auto state = match_typed_trigger(buffer_.typed.text, snapshot, !buffer_.typed.truncated);
  emit_payload(update_text_expansion_candidates(buffer_, *deps_.cache, state, context), context);
}

void spawn_text_expansion_hook(ExpansionWorkerDeps deps, summon::Background& background) {
  // The mark is an atomic exchange, so of two calls at the same time only one goes on.
  if (!deps.manager->mark_hook_started()) return;
  auto manager = deps.manager;
  auto flags = std::make_shared<SwallowFlags>();
  auto keys = std::make_shared<summon::Channel<TextExpansionKeyEvent>>();
  auto hook = std::make_shared<TextExpansionHook>(*flags, *keys);
  // Taken, like the manager above, before deps is moved into the worker.
  platform::Hooks& hooks = deps.platform.hooks;
  auto worker = std::make_shared<TextExpansionWorker>(std::move(deps), *flags);
  // The worker keeps the flags as a plain reference, so the lambda holds their shared pointer for
  // as long as the thread runs.
  background.spawn([worker, keys, flags](std::stop_token stop) {
    while (auto event = keys->receive(stop)) worker->handle(*event);
  });
  background.spawn([&hooks, hook, keys, flags, manager](std::stop_token stop) {
    auto installed = hooks.install_keyboard();
    if (!installed) {
      // Gives the started mark back, so that mark_hook_started() answers true again.
      manager->hook_failed();
      core::log_perf_event("text_expansion_hook_install", 0.0, {{"success", "false"}});
      return;
    }
    core::log_perf_event("text_expansion_hook_install", 0.0, {{"success", "true"}});
    std::shared_ptr<platform::KeyboardHook> keyboard = std::move(*installed);
    // A backend that grabs keys ahead of time (X11) is told again whenever
    // the candidate flags change.
    flags->attach([weak = std::weak_ptr<platform::KeyboardHook>(keyboard)](std::vector<platform::Chord> chords) {
      // The callback holds the keyboard hook weakly, so the flags do not keep it alive; the lock
      // keeps it in place for the two calls below.
      auto live = weak.lock();
      if (!live) return;
      live->set_swallowed_chords(std::move(chords));
      live->swallow_rules_changed();
    });
    const std::function<bool(const platform::KeyEvent&)> handler = [&hook](const platform::KeyEvent& e) {
      return hook->on_key(e);
    };
    run_hook(*keyboard, handler, stop);
    // Detaches the callback once the loop has ended, before this thread lets go of the keyboard
    // hook.
    flags->attach({});
  });
  // The mouse has its own hook and loop. If installing it fails, only this thread ends; the
  // keyboard side and the started mark stay as they are.
  background.spawn([&hooks, hook, keys, flags](std::stop_token stop) {
    auto installed = hooks.install_mouse();
    if (!installed) return;
    const std::function<void(const platform::MouseEvent&)> handler = [&hook](const platform::MouseEvent& e) {
      hook->on_mouse(e);
    };
    run_hook(**installed, handler, stop);
  });
}

}  // namespace marlovent::snippets
