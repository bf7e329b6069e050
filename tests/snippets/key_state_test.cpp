// The worker's typing state and the allow-list: which keys complete a
// trigger, how a shown candidate is accepted, how the selection moves, and
// where expansion may act at all.
#include <gtest/gtest.h>

#include "settings/app_records.h"
#include "snippets/app_allow_list.h"
#include "snippets/key_state.h"

namespace marlovent::snippets {
namespace {

using Key = TextExpansionConfirmKey;

// A context in which nothing stands in the way, so each test changes just the part it is about.
// Space is a trigger key but not a confirm key, while Tab and Enter are both.
TextExpansionContext active_context() {
  TextExpansionContext c;
  c.trigger_keys = {Key::Space, Key::Enter, Key::Tab};
  c.confirm_keys = {Key::Tab, Key::Enter};
  c.app_key = "notepad";
  c.expansion_enabled = true;
  c.app_allowed = true;
  return c;
}

// Builds the buffer as it is while a list is open: the typed text equals the prefix of the list,
// and the rows get ids from 1 in the order given. The application must equal that of
// active_context(), or the first key would count as a change of application and empty the buffer.
TextExpansionKeyBuffer shown(std::string prefix, std::string state, std::vector<std::string> triggers,
                             std::size_t selected = 0) {
  TextExpansionKeyBuffer b;
  b.typed.text = prefix;
  b.app_key = "notepad";
  CandidateState c{prefix, {}, std::move(state), selected};
  std::int64_t id = 1;
  for (auto& t : triggers) c.rows.push_back({id++, t, "T", std::nullopt, std::nullopt, std::nullopt});
  b.candidates = std::move(c);
  return b;
}

TEST(KeyState, ConfirmKeysWithAndWithoutAList) {
  // delete_count is what has to be erased from the field. Enter on ";si" gives 3, since a key
  // accepting a row is not inserted; Space after ";sig" gives 4 + 1 = 5, since it stands in the
  // field too.
  struct Case {
    const char* name;
    TextExpansionKeyBuffer buffer;
    Key key;
    bool space_expands_exact;
    std::optional<std::uint64_t> delete_count;  // none: no match
  } cases[] = {
      {"enter accepts the selected row", shown(";si", "prefix", {";sig", ";sign"}, 1), Key::Enter, false, 3},
      {"space without the switch", shown(";sig", "exact", {";sig"}), Key::Space, false, std::nullopt},
      {"space with the switch on an exact row", shown(";sig", "exact", {";sig"}), Key::Space, true, 5},
      {"space with the switch on a prefix", shown(";si", "prefix", {";sig"}), Key::Space, true, std::nullopt},
      {"no list, a trigger key", TextExpansionKeyBuffer{{";sig", false}, "notepad", {}}, Key::Space, false, 5},
  };
  // Holds ";sig" alone. The ";sign" matched further down can therefore only come from the selected
  // row of the list, not from a lookup of the typed text.
  const TriggerSnapshot snapshot = {{";sig", 1}};
  // Taken by non-const reference because the call changes the buffer. Text and list must be gone
  // afterwards in each case, matched or not, so that a confirm key always ends the current
  // attempt.
  for (auto& c : cases) {
    auto context = active_context();
    context.space_expands_exact = c.space_expands_exact;
    auto match = apply_text_expansion_key(c.buffer, KeyConfirm{c.key}, context, snapshot);
    EXPECT_EQ(match ? std::optional(match->delete_char_count) : std::nullopt, c.delete_count) << c.name;
    EXPECT_TRUE(c.buffer.typed.text.empty()) << c.name;
    EXPECT_FALSE(c.buffer.candidates.has_value()) << c.name;
  }
  auto list = shown(";si", "prefix", {";sig", ";sign"}, 1);
  auto match = apply_text_expansion_key(list, KeyConfirm{Key::Enter}, active_context(), snapshot);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->trigger, ";sign");
  EXPECT_EQ(match->typed_trigger, ";si");
  EXPECT_FALSE(match->confirm_key_inserted);

  // Enter that is not a confirm key drops the list and matches nothing.
  auto context = active_context();
  context.confirm_keys = {Key::Tab};
  auto other = shown(";si", "prefix", {";sig"});
  EXPECT_FALSE(apply_text_expansion_key(other, KeyConfirm{Key::Enter}, context, snapshot));
  EXPECT_FALSE(other.candidates.has_value());
  // No list and a key that is not a trigger key: the text goes.
  context.trigger_keys = {Key::Tab};
  TextExpansionKeyBuffer plain{{";sig", false}, "notepad", {}};
  EXPECT_FALSE(apply_text_expansion_key(plain, KeyConfirm{Key::Space}, context, snapshot));
  EXPECT_TRUE(plain.typed.text.empty());
}

TEST(KeyState, MovesWrapAndContextChangesStartOver) {
  auto b = shown(";s", "prefix", {";sa", ";sb", ";sc"});
  // With three rows, one step up from row 0 wraps to 2, and one step down from 2 wraps to 0.
  apply_text_expansion_key(b, KeyMove{-1}, active_context(), {});
  EXPECT_EQ(b.candidates->selected, 2u);
  apply_text_expansion_key(b, KeyMove{+1}, active_context(), {});
  EXPECT_EQ(b.candidates->selected, 0u);
  // A selection beyond the rows is brought back before it moves: the result is 0, where plain (7 +
  // 1) % 3 would give 2.
  b.candidates->selected = 7;
  apply_text_expansion_key(b, KeyMove{+1}, active_context(), {});
  EXPECT_EQ(b.candidates->selected, 0u);

  auto context = active_context();
  // The buffer still belongs to notepad. A key arriving for another application first drops the
  // old text and list, then starts the new text, so only "x" is left.
  context.app_key = "mail";
  apply_text_expansion_key(b, KeyChar{U'x'}, context, {});
  EXPECT_EQ(b.typed.text, "x");
  EXPECT_FALSE(b.candidates.has_value());

  // Pointers to members let one body run for both flags, each set alone on a fresh context. The g
  // would have completed ";sig", yet the text already typed is dropped as well, not just the new
  // character.
  for (auto change : {&TextExpansionContext::composing, &TextExpansionContext::password_field}) {
    auto inactive = active_context();
    inactive.*change = true;
    TextExpansionKeyBuffer typed{{";si", false}, "notepad", {}};
    apply_text_expansion_key(typed, KeyChar{U'g'}, inactive, {});
    EXPECT_TRUE(typed.typed.text.empty());
  }
}

TEST(KeyState, CandidateListsAndPreviews) {
  TextExpansionCache cache;
  Snippet s;
  s.id = 1;
  s.title = "Sig";
  s.trigger = ";sig";
  s.content = "  Best \n\n regards ";
  ASSERT_TRUE(replace_cached_snippets(cache, {s}));
  auto context = active_context();
  context.min_chars = 2;
  context.show_preview = true;
  // With min_chars at 2 the two characters of ";s" are not yet enough, while the three of ";si"
  // bring up the row.
  EXPECT_TRUE(build_text_expansion_candidates(cache, MatchPrefix{";s", 2}, context, 0).candidates.empty());
  const auto rows = build_text_expansion_candidates(cache, MatchPrefix{";si", 3}, context, 0);
  ASSERT_EQ(rows.candidates.size(), 1u);
  // Blanks at both ends are removed and each run of blanks or line breaks becomes one space, so
  // the preview fits on a line.
  EXPECT_EQ(rows.candidates[0].preview, "Best regards");
  // Turning suggestions off removes only the rows; the state and the prefix are still reported.
  context.suggestions_enabled = false;
  const auto off = build_text_expansion_candidates(cache, MatchExact{";sig", 1, 4}, context, 0);
  EXPECT_EQ(off.state, "exact");
  EXPECT_EQ(off.prefix, ";sig");
  EXPECT_TRUE(off.candidates.empty());

  EXPECT_EQ(make_candidate_preview(" \n "), "");
  // The limit is 96 characters: exactly 96 stay as they are, while 97 are cut to 96 and get "...",
  // 99 in all. A text of blanks alone gives an empty preview.
  EXPECT_EQ(make_candidate_preview(std::string(96, 'a')), std::string(96, 'a'));
  EXPECT_EQ(make_candidate_preview(std::string(97, 'a')), std::string(96, 'a').append("..."));
}

// Names are compared without folder, letter case or .exe, so "Notepad.exe" meets the key
// "notepad". The first entry with that key decides, even against a later one that says on. The
// program itself, the sign-in window and KeePassXC are refused although the list switches them on.
TEST(AllowList, OnlyListedApplicationsAndNeverTheProtectedOnes) {
  auto with = [](std::vector<settings::SnippetExpansionAppOverride> overrides) {
    settings::AppSettings s;
    s.snippet_expansion_app_overrides = std::move(overrides);
    return s;
  };
  struct Case {
    const char* name;
    settings::AppSettings settings;
    // nullopt means that the name of the application is not known; that is refused, as is a path
    // that ends in a separator and so leaves no name.
    std::optional<std::string_view> app;
    bool allowed;
  } cases[] = {
      {"no overrides", with({}), "notepad.exe", false},
      {"listed on", with({{"notepad", "Notepad", true}}), "Notepad.exe", true},
      {"listed off", with({{"notepad", "Notepad", false}}), "Notepad.exe", false},
      {"first match decides", with({{"notepad", "", false}, {"notepad", "", true}}), "notepad", false},
      {"spaces ignored", with({{"note pad", "", true}}), "notepad", true},
      {"blank key never matches", with({{"  ", "", true}}), "notepad", false},
      {"the program itself", with({{"marlovent", "", true}}), "marlovent", false},
      {"sign-in window", with({{"logonui", "", true}}), "LogonUI.exe", false},
      {"no name", with({{"notepad", "", true}}), std::nullopt, false},
      {"a path ending in a separator", with({{"notepad", "", true}}), "C:\\Tools\\", false},
      // The built-in list holds the Linux programs as the desktop names
      // their executables.
      {"Debian's mousepad", with(settings::default_snippet_expansion_app_overrides()), "/usr/bin/mousepad", true},
      {"Debian's chromium", with(settings::default_snippet_expansion_app_overrides()), "/usr/lib/chromium/chromium",
       true},
      {"Debian's firefox-esr", with(settings::default_snippet_expansion_app_overrides()),
       "/usr/lib/firefox-esr/firefox-esr", true},
      {"LibreOffice", with(settings::default_snippet_expansion_app_overrides()),
       "/usr/lib/libreoffice/program/soffice.bin", true},
      {"a terminal stays off", with(settings::default_snippet_expansion_app_overrides()), "/usr/bin/xterm", false},
      {"KeePassXC never", with({{"keepassxc", "", true}}), "/usr/bin/keepassxc", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_text_expansion_allowed_for_app(c.settings, c.app), c.allowed) << c.name;
}

}  // namespace
}  // namespace marlovent::snippets
