// Text expansion end to end on the sim desktop: physical keys go through
// the hook into the worker, which matches, shows candidates and expands
// into the focused field of another program. The hook and the worker are
// stepped by the test, so every key is handled before the next one.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "clipboard/clipboard_access.h"
#include "clipboard/clipboard_watcher.h"
#include "core/utf16.h"
#include "platform/sim/sim_desktop.h"
#include "rescue/trigger_channel.h"
#include "setup/services.h"
#include "snippets/expansion_worker.h"
#include "snippets/snippet_bodies.h"
#include "snippets/snippet_store.h"
#include "storage/settings_repository.h"
#include "support/temp_dir.h"

namespace marlovent::snippets {
namespace {

using platform::InputEvent;
using platform::KeyEvent;

struct Emitted {
  std::string event;
  core::Json payload;
};

// Joins the real services, hook and worker to a simulated desktop, with no thread of its own. A
// test types with press or type, which run the hook and the worker until both are idle, and then
// reads the field, the input batches, the clipboard or the emitted events.
class ExpansionSimTest : public ::testing::Test {
 protected:
  ExpansionSimTest() {
    // The executor's short waits pass by themselves.
    sim_.clock().set_auto_advance(true);
    auto opened = shell::open_app_services(dir_ / "data", sim_.platform());
    EXPECT_TRUE(opened.has_value());
    services_ = std::move(*opened);
    // The image path gives process 77 the application name that the override below switches on.
    // Expansion acts only in listed applications, so without the pair every test here would see
    // plain typing.
    sim_.processes().set_image_path(77, "C:\\Windows\\notepad.exe");
    window_ = sim_.windows().add_window({.pid = 77, .class_name = "Notepad", .title = "Note", .rect = {0, 0, 40, 20}});
    sim_.windows().activate(window_);
    sim_.windows().set_text(window_, "Hello ");
    set("snippet_expansion_enabled", "true");
    set("snippet_expansion_app_overrides", R"([{"appKey":"notepad","appLabel":"Notepad","enabled":true}])");
    auto installed = sim_.platform().hooks.install_keyboard();
    EXPECT_TRUE(installed.has_value());
    keyboard_ = std::move(*installed);
    trigger_channel_ = std::make_shared<rescue::WorkSnapshotTriggerChannel>();
    rescue::install_work_snapshot_trigger_sender(trigger_channel_);
    // Built last, since it takes the services opened above. Its two callbacks write into this
    // fixture: one records each event for the page, the other counts requests for variables.
    ExpansionWorkerDeps deps{sim_.platform(), services_.repository, services_.settings,
                             services_.text_expansion_cache, services_.text_expansion_manager,
                             services_.paste_target, nullptr,
                             [this](std::string_view event, const core::Json& payload) {
                               emitted_.push_back({std::string(event), payload});
                             },
                             [this] { ++variable_asks_; }};
    worker_.emplace(std::move(deps), flags_);
  }
  // The sender was registered through a free function, outside the fixture's members, so it does
  // not go away with them and has to be withdrawn here.
  ~ExpansionSimTest() override { rescue::clear_work_snapshot_trigger_sender(trigger_channel_); }

  void set(std::string_view key, std::string_view value) {
    ASSERT_TRUE(storage::write_setting(*services_.settings, key, value).has_value());
  }
  // Passes the cache along with the repository, so the new trigger can be matched by the very next
  // key.
  Snippet create(std::string trigger, std::string content, std::optional<std::vector<SnippetVariable>> vars = {}) {
    SnippetFields fields;
    fields.title = "T";
    fields.content = std::move(content);
    fields.trigger = std::move(trigger);
    fields.variables = std::move(vars);
    auto made = create_snippet(*services_.repository, *services_.text_expansion_cache, std::move(fields));
    EXPECT_TRUE(made.has_value()) << made.error();
    return *made;
  }

  // One physical key press and release; the hook and the worker handle it.
  void press(platform::Vk vk, std::optional<char32_t> ch = std::nullopt, platform::Mods held = {}) {
    // Press and release are drained separately, so the worker has finished with the press,
    // including any expansion it set off, before the release arrives.
    sim_.hooks().feed_key(KeyEvent{.vk = vk, .down = true, .held = held, .ch = ch});
    drain();
    sim_.hooks().feed_key(KeyEvent{.vk = vk, .down = false, .held = held});
    drain();
  }
  void type(std::string_view ascii) {
    // A lowercase letter gets the key code of its capital: 's' is 115, less 32 is 83. Everything
    // else, digits included, shares the code 0xBA; the character itself travels in ch, and that is
    // what triggers are matched on.
    for (char c : ascii) press(platform::Vk{static_cast<std::uint16_t>(c >= 'a' && c <= 'z' ? c - 32 : 0xBA)}, c);
  }
  // The hook runs first and puts its events on keys_, from where the worker takes them. Handling
  // an event can inject input of its own, so the outer loop goes round again until one pass finds
  // neither a key nor an event.
  void drain() {
    const std::function<bool(const KeyEvent&)> handler = [this](const KeyEvent& e) {
      // The result goes back to the simulated keyboard, which withholds a swallowed key from the
      // focused window; the list lets tests check which keys were held back.
      const bool swallowed = hook_.on_key(e);
      if (swallowed) swallowed_.push_back(e.vk);
      return swallowed;
    };
    while (true) {
      bool any = false;
      while (keyboard_->step(handler)) any = true;
      while (auto event = keys_.try_receive()) {
        worker_->handle(*event);
        any = true;
      }
      if (!any) break;
    }
  }
  std::vector<core::Json> payloads(std::string_view event) {
    std::vector<core::Json> out;
    for (const auto& e : emitted_) {
      if (e.event == event) out.push_back(e.payload);
    }
    return out;
  }
  std::string field() { return sim_.windows().text(window_); }
  void write_user_text() {
    sim_.clipboard().external_write({{platform::Fmt::CF_UNICODETEXT, core::unicode_text_block("user text")}});
  }

  test_support::TempDir dir_;
  platform::sim::SimDesktop sim_;
  shell::AppServices services_;
  platform::Wnd window_{};
  std::unique_ptr<platform::KeyboardHook> keyboard_;
  std::shared_ptr<rescue::WorkSnapshotTriggerChannel> trigger_channel_;
  SwallowFlags flags_;
  summon::Channel<TextExpansionKeyEvent> keys_;
  // Built from flags_ and keys_, so both must stay declared above it: members are initialised in
  // the order of declaration.
  TextExpansionHook hook_{flags_, keys_};
  std::optional<TextExpansionWorker> worker_;
  std::vector<Emitted> emitted_;
  std::vector<platform::Vk> swallowed_;
  int variable_asks_ = 0;
};

TEST_F(ExpansionSimTest, EnterAcceptsTheExactCandidateAndTypesTheSnippet) {
  const auto sig = create(";sig", "Best regards");
  write_user_text();
  type(";sig");
  const auto shown = payloads(TEXT_EXPANSION_CANDIDATES_EVENT.name);
  // One event for each typed character: ";" alone offers nothing, ";s" and ";si" are prefixes, and
  // ";sig" is the whole trigger.
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0]["state"], "none");
  EXPECT_EQ(shown[1]["prefix"], ";s");
  EXPECT_EQ(shown[2]["prefix"], ";si");
  EXPECT_EQ(shown[3]["state"], "exact");
  EXPECT_EQ(shown[3]["candidates"][0]["snippetId"], sig.id);
  EXPECT_EQ(field(), "Hello ;sig");

  press(platform::VK_RETURN);
  EXPECT_EQ(swallowed_, std::vector<platform::Vk>{platform::VK_RETURN});
  const auto batches = sim_.input().batches();
  // The first batch erases and the second types, with a press and a release for each character.
  // ";sig" takes 4 Backspaces, 8 events, with none for Enter because it was swallowed and never
  // reached the field; "Best regards" has 12 characters, 24 events.
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0].events.size(), 8u);
  EXPECT_EQ(batches[0].events[0], InputEvent::key_down(platform::VK_BACK));
  EXPECT_EQ(batches[1].events.size(), 24u);
  EXPECT_EQ(field(), "Hello Best regards");
  EXPECT_EQ(get_snippet(*services_.repository, sig.id).value()->use_count, 1);
  EXPECT_EQ(trigger_channel_->try_receive(), rescue::WorkSnapshotCaptureReason::Enter);
  // The swallowed Enter still counts as a trigger for a work snapshot, but exactly once.
  EXPECT_FALSE(trigger_channel_->try_receive().has_value());
  EXPECT_EQ(payloads(TEXT_EXPANSION_CANDIDATES_EVENT.name).back()["state"], "none");
}

TEST_F(ExpansionSimTest, TheListCarriesTheCaretOfTheFocusedFieldWhereOneIsKnown) {
  create(";sig", "Best regards");
  write_user_text();
  platform::sim::SimA11yScript script;
  script.element = platform::ElementProps{.name = "Text", .pid = 77};
  // The rectangle holds edges, the payload a size: 641 - 640 gives width 1 and 398 - 380 gives
  // height 18.
  script.caret = platform::Rect{640, 380, 641, 398};
  sim_.a11y().script(script);
  type(";s");
  EXPECT_EQ(payloads(TEXT_EXPANSION_CANDIDATES_EVENT.name).back()["caret"],
            core::Json({{"x", 640}, {"y", 380}, {"width", 1}, {"height", 18}}));
  // No caret known, or no element: the page places the list by the pointer.
  script.caret.reset();
  sim_.a11y().script(script);
  type("i");
  EXPECT_FALSE(payloads(TEXT_EXPANSION_CANDIDATES_EVENT.name).back().contains("caret"));
}

TEST_F(ExpansionSimTest, LongTextsArePastedAndTheClipboardComesBack) {
  create(";long", std::string(81, 'x'));
  write_user_text();
  set("snippet_suggestion_enabled", "false");
  type(";long");
  // With suggestions off there is no list to confirm, so Space completes the trigger. It reaches
  // the field first and is erased together with ";long", which is why no space follows the pasted
  // text.
  press(platform::VK_SPACE, U' ');
  EXPECT_EQ(field(), "Hello " + std::string(81, 'x'));
  EXPECT_EQ(clipboard::read_clipboard_text(sim_.clipboard()).value_or(""), "user text");
}

TEST_F(ExpansionSimTest, ALongTextPastesIntoATerminalWithTheTerminalsKeys) {
  // A terminal reads Ctrl+V as a control character: the paste is Shift+Insert.
  const platform::Wnd terminal = sim_.windows().add_window({.pid = 77,
                                                            .class_name = "xterm",
                                                            .title = "Shell",
                                                            .rect = {0, 0, 40, 20},
                                                            .paste_keys = platform::PasteKeys::ShiftInsert});
  // The terminal belongs to the same process 77, so the application is still allowed, and the
  // paste keys declared for the window are what sets this case apart.
  sim_.windows().activate(terminal);
  create(";long", std::string(81, 'x'));
  set("snippet_suggestion_enabled", "false");
  type(";long");
  press(platform::VK_SPACE, U' ');
  const auto delivered = sim_.input().delivered();
  // Looks through everything delivered, whatever the batch, so the check for V also covers a
  // Ctrl+V tried before or after the right keys.
  const auto sent = [&](InputEvent e) { return std::find(delivered.begin(), delivered.end(), e) != delivered.end(); };
  EXPECT_TRUE(sent(InputEvent::key_down(platform::VK_INSERT)));
  EXPECT_TRUE(sent(InputEvent::key_down(platform::VK_SHIFT)));
  EXPECT_FALSE(sent(InputEvent::key_down(platform::VK_V)));
}

TEST_F(ExpansionSimTest, AnEmptyClipboardIsPutBackEmptyAndOnlyOtherContentStopsALongText) {
  using Formats = platform::sim::SimClipboard::Formats;
  struct Case {
    const char* name;
    Formats before;
    bool expands;
  };
  const Case cases[] = {
      {"empty", {}, true},
      {"text", {{platform::Fmt::CF_UNICODETEXT, core::unicode_text_block("user text")}}, true},
      {"image", {{platform::Fmt::PNG, std::string("\x89PNG\r\n\x1a\n", 8)}}, false},
  };
  create(";long", std::string(81, 'x'));
  set("snippet_suggestion_enabled", "false");
  for (const auto& c : cases) {
    // Field, clipboard and recorded events start afresh for each case; otherwise the failure
    // counted for one would be added to the next.
    sim_.windows().set_text(window_, "Hello ");
    sim_.clipboard().external_write(c.before);
    emitted_.clear();
    type(";long");
    press(platform::VK_SPACE, U' ');
    // When the clipboard holds an image, the text stays as typed, trigger and space included: the
    // refusal comes before anything is erased. One failure event is emitted for it.
    EXPECT_EQ(field(), c.expands ? "Hello " + std::string(81, 'x') : std::string("Hello ;long ")) << c.name;
    EXPECT_EQ(sim_.clipboard().contents(), c.before) << c.name << ": the clipboard is as it was";
    EXPECT_EQ(payloads(TEXT_EXPANSION_FAILED_EVENT.name).size(), c.expands ? 0u : 1u) << c.name;
  }
}

TEST_F(ExpansionSimTest, TheWatcherIsToldOfThePastedTextAndOfTheClipboardPutBack) {
  create(";long", std::string(81, 'x'));
  set("snippet_suggestion_enabled", "false");
  write_user_text();
  clipboard::ClipboardWatcher watcher(*services_.repository, sim_.platform(), {},
                                      services_.text_expansion_manager->own_clipboard_writes());
  // This pass takes in the user's own text. Without it the last pass would find that text new and
  // save it, and the check there would say nothing about the expansion.
  ASSERT_TRUE(watcher.run_pass().saved);
  type(";long");
  press(platform::VK_SPACE, U' ');
  ASSERT_EQ(field(), "Hello " + std::string(81, 'x'));
  // Both texts the expansion wrote were announced to the list the watcher
  // reads (the watcher's own test shows it keeps none of them).
  auto& own = *services_.text_expansion_manager->own_clipboard_writes();
  // Two writes are expected: the long text placed for the paste, then the user's text put back.
  // Each is looked up by the fingerprint of its content.
  EXPECT_TRUE(own.claim(clipboard::text_fingerprint(std::string(81, 'x')), sim_.clock().mono()));
  EXPECT_TRUE(own.claim(clipboard::text_fingerprint("user text"), sim_.clock().mono()));
  EXPECT_FALSE(watcher.run_pass().saved);
  // A typed expansion leaves the clipboard alone and announces nothing.
  create(";sig", "Best regards");
  type(";sig");
  press(platform::VK_SPACE, U' ');
  EXPECT_FALSE(own.claim(clipboard::text_fingerprint("Best regards"), sim_.clock().mono()));
}

TEST_F(ExpansionSimTest, ACutCtrlVBatchLeavesNoKeyDown) {
  // Ctrl and V went down, V's release was dropped: both are released.
  sim_.input().accept_only(2);
  // Calls the insertion directly, without trigger or worker, so the batch cut short is the paste
  // chord itself and not the erasing before it.
  const auto pasted = insert_expansion_text(sim_.platform(), PastedPlan{});
  ASSERT_FALSE(pasted.has_value());
  EXPECT_EQ(pasted.error().reason(), "keyboard");
  EXPECT_FALSE(sim_.windows().held_mods().ctrl);
  const auto delivered = sim_.input().delivered();
  // Two accepted presses and their two releases make at least four. Ctrl comes up last, after V,
  // and the size is asserted first because back() needs a non-empty list.
  ASSERT_GE(delivered.size(), 4u);
  EXPECT_EQ(delivered.back(), InputEvent::key_up(platform::VK_CONTROL));

}

TEST_F(ExpansionSimTest, APartialEraseTypesBackOnlyWhatWasErased) {
  create(";sig", "Best regards");
  set("snippet_suggestion_enabled", "false");
  type(";sig");
  // Two of five Backspaces get through; the two erased characters come back.
  sim_.input().accept_only(4);
  press(platform::VK_SPACE, U' ');
  EXPECT_EQ(field(), "Hello ;sig ");
  const auto batches = sim_.input().batches();
  ASSERT_EQ(batches.size(), 2u);
  // Erasing ";sig " needs 5 Backspaces, 10 events, of which 4 pass: the space goes first, then the
  // g. Both are typed back in reading order, g before the space, which again makes 4 events and
  // restores the field.
  EXPECT_EQ(batches[1].events.size(), 4u);
  EXPECT_EQ(batches[1].events[0], InputEvent::unit_down(u'g'));
}

TEST_F(ExpansionSimTest, CaretKeysAndPasswordFieldsExpandNothing) {
  create(";sig", "Best regards");
  set("snippet_suggestion_enabled", "false");
  type(";si");
  // After a caret key the characters typed before it need no longer stand left of the caret, so
  // the text starts over. The g that follows is then only "g", and Space finds no trigger.
  press(platform::VK_LEFT);
  type("g");
  press(platform::VK_SPACE, U' ');
  EXPECT_TRUE(sim_.input().batches().empty());

  // Same window and same allowed application as above; only the password mark on the focused
  // element differs, so that alone stops the expansion.
  sim_.windows().set_text(window_, "");
  platform::sim::SimA11yScript script;
  script.element = platform::ElementProps{.name = "Password", .is_password = true, .pid = 77};
  sim_.a11y().script(script);
  type(";sig");
  press(platform::VK_SPACE, U' ');
  EXPECT_TRUE(sim_.input().batches().empty());
  // The last payload equals a default one, so nothing typed into the password field reaches the
  // page.
  EXPECT_EQ(payloads(TEXT_EXPANSION_CANDIDATES_EVENT.name).back(),
            to_json_value(TextExpansionCandidatesPayload{}));
}

TEST_F(ExpansionSimTest, AVariableSnippetAsksThePage) {
  create(";hi", "Hi {{name}}", std::vector<SnippetVariable>{{"name", std::nullopt}});
  set("snippet_suggestion_enabled", "false");
  type(";hi");
  press(platform::VK_SPACE, U' ');
  // Nothing is erased or typed yet: the trigger stays in the field while the page asks for the
  // values. The count sent along, 4, covers the three characters of ";hi" and the space that
  // completed it.
  EXPECT_TRUE(sim_.input().batches().empty());
  EXPECT_EQ(variable_asks_, 1);
  const auto asked = payloads(TEXT_EXPANSION_VARIABLE_EVENT.name);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["deleteCharCount"], 4);
  EXPECT_FALSE(asked[0].contains("typedTrigger"));
}

TEST_F(ExpansionSimTest, AfterARestartEveryTriggerIsCached) {
  for (int i = 0; i < 85; ++i) create(";s" + std::to_string(i), "text " + std::to_string(i));
  // An empty cache over the same repository plays the part of the restart; the one filled by
  // create would already hold the triggers and prove nothing about loading.
  TextExpansionCache fresh;
  EXPECT_EQ(load_text_expansion_cache(fresh, *services_.repository).value(), 85u);
}

}  // namespace
}  // namespace marlovent::snippets
