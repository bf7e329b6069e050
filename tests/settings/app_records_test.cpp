// The per-application records and the key lists: how stored text and
// command arguments are read, and the normal form every list is kept in.
#include <gtest/gtest.h>

#include "core/json.h"
#include "settings/app_records.h"
#include "settings/list_settings.h"

namespace marlovent::settings {
namespace {

using Keys = std::vector<TextExpansionConfirmKey>;
constexpr auto kSpace = TextExpansionConfirmKey::Space;
constexpr auto kEnter = TextExpansionConfirmKey::Enter;
constexpr auto kTab = TextExpansionConfirmKey::Tab;

// Fixes behavior, prioritize and filter to Private, true and Image, so a test varies just key,
// label and board; ProfilesNormalForm then checks that these three come through normalization
// unchanged. The initializer is positional and has to follow the member order of
// AppClipboardProfile.
AppClipboardProfile profile(std::string key, std::string label, std::optional<std::int64_t> board = std::nullopt) {
  return {std::move(key), std::move(label), AppClipboardBehavior::Private, true, HistoryKindFilter::Image, board};
}

// The table pins whether a value comes back, not what it holds. An empty list counts as a value,
// which is why "[]" is readable while "{}" is not.
TEST(AppRecords, StoredProfileListsAreReadWholeOrNotAtAll) {
  // Leaves out collectionBoardId, so the readable rows built from it also show that this member
  // may be absent. The other five members are required.
  const std::string good = R"({"appKey":"a","appLabel":"A","behavior":"ignore","prioritize":false,"defaultFilter":"text"})";
  struct Case {
    std::string text;
    bool readable;
  } cases[] = {
      {"[]", true},
      {" \t\n[" + good + "]\r\n ", true},
      {"[" + good + "," + good + "]", true},
      {R"([["a","A","private",true,"file",null]])", true},
      {R"([["a","A","private",true,"file",7]])", true},
      {R"([{"appKey":"a","appLabel":"A","behavior":"normal","prioritize":true,"defaultFilter":"all","extra":[1,{"x":2}]}])", true},
      {R"([{"appKey":"a","appLabel":"A","behavior":"normal","prioritize":true,"defaultFilter":"all","collectionBoardId":null}])", true},
      {"[" + good + "] x", false},                                      // text after the array
      {"\xEF\xBB\xBF[]", false},                                        // byte order mark
      {"{}", false},                                                    // not an array
      {"[" + good + ",1]", false},                                      // one bad element spoils the list
      {R"([{"appKey":"a","appLabel":"A","behavior":"Private","prioritize":true,"defaultFilter":"all"}])", false},
      {R"([{"appKey":"a","appLabel":"A","behavior":"normal","defaultFilter":"all"}])", false},   // no prioritize
      {R"([{"appKey":"a","appLabel":"A","behavior":"normal","prioritize":true}])", false},        // no defaultFilter
      {R"([{"appKey":"a","appKey":"b","appLabel":"A","behavior":"normal","prioritize":true,"defaultFilter":"all"}])", false},
      {R"([{"appKey":"a","appLabel":"A","behavior":"normal","prioritize":1,"defaultFilter":"all"}])", false},
      {R"([{"appKey":"a","appLabel":"A","behavior":"normal","prioritize":true,"defaultFilter":"all","collectionBoardId":1.5}])", false},
      {R"([{"appKey":"a","appLabel":"A","behavior":"normal","prioritize":true,"defaultFilter":"all","collectionBoardId":9223372036854775808}])", false},
      {R"([["a","A","private",true,"file"]])", false},                  // array form needs all six
      {"[", false},
  };
  // Streams the stored text into the message, because the rows share one assertion and could not
  // be told apart otherwise.
  for (const auto& c : cases) EXPECT_EQ(read_app_clipboard_profiles(c.text).has_value(), c.readable) << c.text;
  // A repeated member deep inside an ignored member counts too.
  EXPECT_FALSE(read_app_clipboard_profiles(
      R"([{"appKey":"a","appLabel":"A","behavior":"normal","prioritize":true,"defaultFilter":"all","x":{"k":1,"k":2}}])"));
}

// The setting readers report no error: unreadable text falls back to the list's default. A
// readable empty list has to stay distinct from that, as the excluded-apps lines show.
TEST(AppRecords, StoredListsThatCannotBeReadGiveTheirDefaults) {
  EXPECT_TRUE(read_app_clipboard_profiles_setting(std::string_view("not json")).empty());
  // The record lacks appLabel and enabled, so the list is refused and the built-in overrides stand
  // in for it.
  EXPECT_EQ(read_snippet_expansion_app_overrides_setting(std::string_view(R"([{"appKey":"x"}])")),
            default_snippet_expansion_app_overrides());
  // "Tab" in the wrong case spoils the whole list. The valid "space" before it is not salvaged, so
  // the result is the three defaults and not just Space.
  EXPECT_EQ(read_trigger_keys_setting(std::string_view(R"(["space","Tab"])")), (Keys{kSpace, kEnter, kTab}));
  // The confirm keys have their own default, Tab then Enter. Space is missing from it, unlike the
  // trigger default above.
  EXPECT_EQ(read_confirm_keys_setting(std::string_view("[1]")), (Keys{kTab, kEnter}));
  // An object is not a list, so the 13 built-in exclusions apply.
  EXPECT_EQ(default_input_rescue_excluded_apps(std::string_view("{}")).size(), 13u);
  // Here the text is readable and means that nothing is excluded. Treating empty as unreadable
  // would bring back the 13 defaults against what was stored.
  EXPECT_TRUE(default_input_rescue_excluded_apps(std::string_view("[]")).empty());
  EXPECT_EQ(default_input_rescue_excluded_apps(std::nullopt), default_input_rescue_excluded_apps_list());
}

// Ten profiles go in and seven come out: the second chrome repeats a key, and two entries yield no
// key. The survivors keep the order in which they were given, which the indexes below rely on.
TEST(AppRecords, ProfilesNormalForm) {
  const std::string eighty(80, 'x');
  const auto normal = normalize_app_clipboard_profiles({
      profile("Chrome.exe", "Chrome"),
      profile("chrome", "second chrome"),             // same key: the first wins
      profile("  ", "Slack"),                         // blank key: the label is the key source
      profile("", "Code.exe"),
      profile("\"C:\\Tools\\Notepad.EXE\"", "  \"  Note pad \"  "),
      profile("long", eighty, 0),
      profile("neg", "", -5),
      profile("board", "B", 7),
      profile("", ""),                                 // no key at all: dropped
      profile("C:\\Tools\\", "x"),                     // ends in a separator: no key
  });
  // Asserted rather than expected, since the lines below index up to 6 and would run past a
  // shorter list.
  ASSERT_EQ(normal.size(), 7u);
  // "Chrome.exe" loses its extension and its capitals. That makes it equal to the next entry's
  // "chrome", so duplicates have to be looked for after the key is normalized, not before.
  EXPECT_EQ(normal[0].app_key, "chrome");
  EXPECT_EQ(normal[0].app_label, "Chrome");
  EXPECT_EQ(normal[1].app_key, "slack");
  EXPECT_EQ(normal[1].app_label, "Slack");
  EXPECT_EQ(normal[2].app_key, "code");
  // The label served as the source of the key "code", yet stays as given, with its capital and
  // extension.
  EXPECT_EQ(normal[2].app_label, "Code.exe");
  // Quotes, folder and extension are all taken off the key, and the extension matches in any case:
  // "C:\Tools\Notepad.EXE" in quotes becomes notepad.
  EXPECT_EQ(normal[3].app_key, "notepad");
  // Outer white space goes first, then the quotes, and the rest is not trimmed again. A second
  // trim would turn this into "Note pad".
  EXPECT_EQ(normal[3].app_label, "  Note pad ");  // white space inside the quotes stays
  // The 80 characters are cut to the limit of 60.
  EXPECT_EQ(normal[4].app_label, std::string(60, 'x'));
  // Board 0 becomes no board, just as -5 does two lines further on, while 7 is kept.
  EXPECT_EQ(normal[4].collection_board_id, std::nullopt);
  EXPECT_EQ(normal[5].app_label, "neg");  // empty label: the key
  EXPECT_EQ(normal[5].collection_board_id, std::nullopt);
  EXPECT_EQ(normal[6].collection_board_id, 7);
  EXPECT_EQ(normal[6].behavior, AppClipboardBehavior::Private);
  EXPECT_EQ(normal[6].default_filter, HistoryKindFilter::Image);
  EXPECT_TRUE(normal[6].prioritize);
  // Labels are cut by characters, not bytes.
  std::string wide;
  for (int i = 0; i < 70; ++i) wide += "\u3042";
  // The character takes three bytes in UTF-8, so 70 of them are 210 bytes and the kept 60 are 180.
  // A cut at 60 bytes would leave 20 characters.
  EXPECT_EQ(normalize_app_clipboard_profiles({profile("jp", wide)})[0].app_label, wide.substr(0, 60 * 3));
  // A label of a quote, a space and a quote becomes one space.
  EXPECT_EQ(normalize_app_clipboard_profiles({profile("q", "\" \"")})[0].app_label, " ");
}

// The cap works on the order given: the front of the list survives and the tail is dropped. For
// overrides it applies to the entries outside the built-in list.
TEST(AppRecords, ListsOfRecordsAreCapped) {
  std::vector<AppClipboardProfile> profiles;
  std::vector<SnippetExpansionAppOverride> overrides;
  for (int i = 0; i < 10'000; ++i) {
    // The keys are distinct, so the shorter result comes from the cap and not from dropped
    // duplicates.
    profiles.push_back(profile("app" + std::to_string(i), ""));
    overrides.push_back({"other" + std::to_string(i), "", true});
  }
  const auto kept = normalize_app_clipboard_profiles(profiles);
  ASSERT_EQ(kept.size(), kAppRecordListMax);
  EXPECT_EQ(kept.front().app_key, "app0");
  // With app0 in front, app99 at the back means a cap of 100 and an unchanged order.
  EXPECT_EQ(kept.back().app_key, "app99");
  // Stored text of 10,000 profiles reads back as the capped list.
  EXPECT_EQ(read_app_clipboard_profiles_setting(write_app_clipboard_profiles(profiles)).size(), kAppRecordListMax);
  // A built-in entry given late still takes its place.
  overrides.push_back({"notepad", "N", true});
  const auto normal = normalize_snippet_expansion_app_overrides(overrides);
  // The 36 built-in entries do not use up the cap. Of the 10,000 others 100 stay, which makes 136.
  EXPECT_EQ(normal.size(), 36u + kAppRecordListMax);
  // This entry was the 10,001st given. It still reaches index 6, so built-in keys have to be
  // matched across the whole input before the cap cuts anything.
  EXPECT_EQ(normal[6], (SnippetExpansionAppOverride{"notepad", "N", true}));
}

// The result starts with the built-in entries at fixed positions, whatever was given, and other
// applications follow. A given entry with a built-in key replaces that entry in place.
TEST(AppRecords, OverridesKeepTheBuiltInEntriesFirst) {
  const auto built_in = default_snippet_expansion_app_overrides();
  ASSERT_EQ(built_in.size(), 36u);

  auto normal = normalize_snippet_expansion_app_overrides({{"chrome", "", false}});
  ASSERT_EQ(normal.size(), 36u);
  // The empty label is filled from the key, as it is for profiles.
  EXPECT_EQ(normal[0], (SnippetExpansionAppOverride{"chrome", "chrome", false}));
  // Skips the replaced first entry and compares the remaining 35 with the defaults, so an override
  // for one application leaves the rest as they were.
  EXPECT_TRUE(std::equal(normal.begin() + 1, normal.end(), built_in.begin() + 1));

  normal = normalize_snippet_expansion_app_overrides({{"Excel.EXE", "", true}, {"code", "VS", true}});
  // "Excel.EXE" finds its place by its normalized key, so the spelling given does not add a second
  // entry at the end.
  EXPECT_EQ(normal[8], (SnippetExpansionAppOverride{"excel", "excel", true}));
  EXPECT_EQ(normal[13], (SnippetExpansionAppOverride{"code", "VS", true}));
  EXPECT_EQ(normal.size(), 36u);

  // Built-in applications: the last given entry wins; others: the first.
  normal = normalize_snippet_expansion_app_overrides(
      {{"notepad", "N1", false}, {"notion", "Notion", true}, {"notepad", "N2", true}, {"Notion.exe", "later", false}});
  // "Notion.exe" and "notion" share one key, so the two add a single entry to the 36.
  ASSERT_EQ(normal.size(), 37u);
  EXPECT_EQ(normal[6], (SnippetExpansionAppOverride{"notepad", "N2", true}));
  // Index 36 is the first place after the built-in entries. The label and switch are from the
  // earlier of the two entries.
  EXPECT_EQ(normal[36], (SnippetExpansionAppOverride{"notion", "Notion", true}));
}

// Both normal forms drop repeats and keep the order given. The confirm form also drops Space, and
// an empty outcome gives the default list.
TEST(AppRecords, KeyListsNormalForm) {
  EXPECT_EQ(normalize_trigger_keys({kTab, kTab, kSpace}), (Keys{kTab, kSpace}));
  EXPECT_EQ(normalize_trigger_keys({}), (Keys{kSpace, kEnter, kTab}));
  // Space is dropped first and leaves nothing, so the default comes in. The emptiness check
  // therefore has to follow the filtering.
  EXPECT_EQ(normalize_confirm_keys({kSpace}), (Keys{kTab, kEnter}));
  EXPECT_EQ(normalize_confirm_keys({kEnter, kSpace, kTab}), (Keys{kEnter, kTab}));
  EXPECT_EQ(normalize_confirm_keys({kEnter, kEnter, kTab}), (Keys{kEnter, kTab}));
  // One key left is enough to keep the list: the result is Tab alone, without Enter added from the
  // default.
  EXPECT_EQ(normalize_confirm_keys({kSpace, kTab}), (Keys{kTab}));
  EXPECT_EQ(normalize_confirm_keys({}), (Keys{kTab, kEnter}));
  // Writing does not normalize. The empty list stays empty and Space stays in the next line, so
  // the normal form has to be applied before the text is written.
  EXPECT_EQ(write_text_expansion_confirm_keys({}), "[]");
  EXPECT_EQ(write_text_expansion_confirm_keys({kTab, kSpace}), R"(["tab","space"])");
  // A single key is written as a JSON string, quotes included.
  EXPECT_EQ(write_text_expansion_confirm_key(kEnter), R"("enter")");
}

// Compares exact text, so a changed member order or added white space fails here even though it
// would read back as the same records.
TEST(AppRecords, RecordsAreWrittenCompactInFieldOrder) {
  // A missing board is written as an explicit null and not left out.
  EXPECT_EQ(write_app_clipboard_profiles({profile("a", "A"), profile("b", "B", 3)}),
            R"([{"appKey":"a","appLabel":"A","behavior":"private","prioritize":true,"defaultFilter":"image","collectionBoardId":null},)"
            R"({"appKey":"b","appLabel":"B","behavior":"private","prioritize":true,"defaultFilter":"image","collectionBoardId":3}])");
  // The label holds a quote and a backslash, and both must come out escaped for the text to be
  // read again.
  EXPECT_EQ(write_snippet_expansion_app_overrides({{"k", "L\"\\", true}}),
            R"([{"appKey":"k","appLabel":"L\"\\","enabled":true}])");
  EXPECT_EQ(write_app_clipboard_profiles({}), "[]");
}

// A refusal tells the record, the member and the kind of value found. Comparing the full message
// keeps given words such as "SecretWord" out of it.
TEST(AppRecords, ArgumentRefusalsNameTheRecordAndNeverTheValue) {
  using core::JsonDecode;
  struct Case {
    core::Json value;
    std::string detail;
  } cases[] = {
      {"secret-app", "expected struct AppClipboardProfile, found string"},
      {core::Json::array({"a", "b"}), "expected struct AppClipboardProfile with 6 elements, found 2 elements"},
      {core::Json{{"appKey", "a"}}, "struct AppClipboardProfile: missing member `appLabel`"},
      {core::Json{{"appKey", "a"}, {"appLabel", "A"}, {"behavior", "SecretWord"}, {"prioritize", true},
                  {"defaultFilter", "all"}},
       R"(struct AppClipboardProfile: member `behavior` expected one of "normal", "ignore", "private", found another string)"},
  };
  for (const auto& c : cases) {
    const auto decoded = core::JsonDecode<AppClipboardProfile>::decode(c.value);
    // Stops before error() is called on a result that holds a value.
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().text, c.detail);
  }
  // In array form an override needs three elements, where a profile needs six.
  const auto override_refused = core::JsonDecode<SnippetExpansionAppOverride>::decode(core::Json::array({"a", "A"}));
  ASSERT_FALSE(override_refused);
  EXPECT_EQ(override_refused.error().text,
            "expected struct SnippetExpansionAppOverride with 3 elements, found 2 elements");
  // Arguments take the exact lower-case word, with no folding of case.
  EXPECT_FALSE(core::JsonDecode<TextExpansionConfirmKey>::decode("Tab"));
  EXPECT_EQ(*core::JsonDecode<TextExpansionConfirmKey>::decode("tab"), kTab);
}

}  // namespace
}  // namespace marlovent::settings
