// The pure rules of snippets: what is stored, which trigger is suggested,
// what typed text means, and how candidates rank.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "snippets/expansion_cache.h"
#include "snippets/snippet_records.h"
#include "snippets/snippet_rules.h"
#include "snippets/trigger_matcher.h"
#include "snippets/trigger_suggestion.h"

namespace marlovent::snippets {
namespace {

// Appends piece n times, so an n of 0 gives an empty string. The tests use it to sit exactly on a
// limit or one past it.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// The fixed title keeps tests of triggers, variables and kinds independent of the title derived
// from the content. Without a second argument the input has no trigger, which is a different input
// from the blank trigger tested below.
SnippetInput input_with(std::string content, std::optional<std::string> trigger = std::nullopt) {
  SnippetInput input;
  input.title = "T";
  input.content = std::move(content);
  input.trigger = std::move(trigger);
  return input;
}

// Reserved words are compared with the whole body, ignoring case: ";rm", ";RM" and ";open" are
// refused while ";rmx", ";opener" and ";open2" pass. A body needs at least two characters and may
// end in a hyphen but not start with one.
TEST(SnippetRules, TriggerBodies) {
  struct Case {
    const char* trigger;
    bool accepted;
  } cases[] = {
      {";ab", true},   {";ab-", true},    {";a-b-c", true}, {";9to5", true},  {";open2", true},  {";rmx", true},
      {";opener", true}, {";a", false},   {";-ab", false},  {";ab.c", false}, {";a/b", false},   {"abc", false},
      {";rm", false},  {";RM", false},    {";open", false}, {";secret", false}, {";\xE6\xBC\xA2\xE5\xAD\x97", false},
  };
  for (const auto& c : cases) {
    auto normalized = normalize_snippet_input(input_with("x", c.trigger));
    EXPECT_EQ(normalized.has_value(), c.accepted) << c.trigger;
  }
  // The limit of 32 counts the body without its semicolon, so the longest accepted trigger has 33
  // characters.
  EXPECT_TRUE(normalize_snippet_input(input_with("x", ";" + repeat("a", 32))).has_value());
  EXPECT_FALSE(normalize_snippet_input(input_with("x", ";" + repeat("a", 33))).has_value());
  // A blank trigger is not an error: the snippet is accepted and simply has none. The result has
  // two layers, and both are checked before they are dereferenced.
  auto spaces = normalize_snippet_input(input_with("x", "   "));
  ASSERT_TRUE(spaces && *spaces);
  EXPECT_FALSE((*spaces)->trigger.has_value());
  // The literal is split before ABC because a hex escape takes in as many hex digits as follow it,
  // and A, B and C are hex digits.
  EXPECT_EQ(normalize_trigger(" \xEF\xBC\x9B" "ABC\xE3\x80\x80"), ";abc");
}

TEST(SnippetRules, ContentTitleAndHash) {
  EXPECT_TRUE(normalize_snippet_text("", repeat("a", 50'000)).has_value());
  // Trailing spaces count towards the limit: 49,999 letters and two spaces make 50,001 characters.
  // This agrees with the content being stored untrimmed, as checked below.
  EXPECT_FALSE(normalize_snippet_text("", repeat("a", 49'999) + "  ").has_value());
  EXPECT_FALSE(normalize_snippet_text("t", " \n \n").has_value());
  // A blank title is replaced by the first line of the content that is not blank, trimmed and with
  // its inner runs of spaces collapsed. The content itself keeps its blank lines and spacing.
  const auto text = normalize_snippet_text("   ", "\n\n  first   line \nsecond\n");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->title, "first line");
  EXPECT_EQ(text->content, "\n\n  first   line \nsecond\n");
  EXPECT_EQ(text->content_hash.substr(0, 8), "snippet:");
  EXPECT_EQ(normalize_snippet_text(repeat("b", 100), "x")->title, repeat("b", 80));
}

TEST(SnippetRules, Variables) {
  SnippetInput input = input_with("Hi {{ Customer  Name }}");
  // Three entries become one. Names are trimmed and their inner spaces collapsed, the second then
  // repeats the first apart from case, and the blank one is dropped. The first spelling and its
  // default value win.
  input.variables = {{"  Customer   Name ", std::string("Ms")}, {"customer name", std::nullopt}, {" ", std::nullopt}};
  auto normalized = normalize_snippet_input(input);
  ASSERT_TRUE(normalized && *normalized);
  EXPECT_EQ((*normalized)->variables_json, R"([{"name":"Customer Name","defaultValue":"Ms"}])");

  input.variables.clear();
  // Entry 0 is blank and 24 named ones follow. The expected 19 shows that the cut to 20 entries
  // comes before blanks are dropped, which leaves v1 to v19.
  for (int i = 0; i < 25; ++i) input.variables.push_back({i == 0 ? "" : "v" + std::to_string(i), std::nullopt});
  EXPECT_EQ(parse_snippet_variables_json((*normalize_snippet_input(input))->variables_json).size(), 19u);

  input.variables.clear();
  // With no variables given, the names come from the placeholders in the content. The repeated a
  // is listed once, and the empty {{}} and the unclosed {{c add nothing.
  input.content = "{{ a }} {{a}} {{}} {{b}} {{c";
  EXPECT_EQ((*normalize_snippet_input(input))->variables_json,
            R"([{"name":"a","defaultValue":null},{"name":"b","defaultValue":null}])");

  // Stored text that cannot be read gives an empty list instead of an error. An entry may be an
  // object, where unknown keys are ignored, or an array of its fields in order. A nameless entry
  // empties the whole list, including the named one before it.
  struct Case {
    const char* stored;
    std::size_t count;
  } cases[] = {
      {"[]", 0},
      {"  []  \n", 0},
      {R"([{"name":"a","defaultValue":null,"extra":1}])", 1},
      {R"([["a",null]])", 1},
      {R"([{"name":"a"},{"defaultValue":"x"}])", 0},
      {"[1,2]", 0},
      {"[] []", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_snippet_variables_json(c.stored).size(), c.count) << c.stored;
}

TEST(SnippetRules, KindsAndOptionalTexts) {
  // A kind is trimmed and lower-cased. One with a digit, an inner space or no characters falls
  // back to text_expansion, and the snippet is still accepted.
  struct Case {
    const char* kind;
    const char* stored;
  } cases[] = {{"Manual", "manual"},         {" quick_note ", "quick_note"}, {"my-kind", "my-kind"},
               {"kind2", "text_expansion"}, {"a b", "text_expansion"},       {"", "text_expansion"}};
  for (const auto& c : cases) {
    SnippetInput input = input_with("x");
    input.trigger_kind = c.kind;
    EXPECT_EQ((*normalize_snippet_input(input))->trigger_kind, c.stored) << c.kind;
  }
  // Values out of range are handled differently by field: a kind of 41 characters is replaced by
  // the default, a category is cut to 64 characters, and a source id of 0 is dropped.
  SnippetInput input = input_with("x");
  input.trigger_kind = repeat("a", 41);
  input.category = repeat("c", 100);
  input.source_history_item_id = 0;
  auto n = *normalize_snippet_input(input);
  EXPECT_EQ(n->trigger_kind, "text_expansion");
  EXPECT_EQ(n->category, repeat("c", 64));
  EXPECT_FALSE(n->source_history_item_id.has_value());
}

TEST(TriggerSuggestion, Candidates) {
  // Fills a NormalizedSnippet directly, without the normalizing step, so titles such as "-abc-"
  // reach the function as written. The expected lists are compared in order, and the candidates
  // carry no semicolon.
  auto candidates = [](std::string title, std::string content, std::optional<std::string> category = std::nullopt) {
    NormalizedSnippet s;
    s.title = std::move(title);
    s.content = std::move(content);
    s.category = std::move(category);
    return trigger_candidates(s);
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(candidates("Git Status check", "テスト"), (V{"gitstatus", "gitstatuskakunin", "kakunin", "gitstatuscheck"}));
  EXPECT_EQ(candidates("お礼メール", "いつもありがとうございます。"), (V{"mail", "mailthanks", "thanks"}));
  EXPECT_EQ(candidates("Format", "テスト"), V{"snippet"});
  EXPECT_EQ(candidates("x", "{\"a\":1}"), V{"a1"});
  EXPECT_EQ(candidates("x", "data in JSON"), (V{"json", "datainjson"}));
  // The keyword is found inside a longer word: "checkout" contains "check" and yields the same
  // candidate as the title "Git Status check".
  EXPECT_EQ(candidates("checkout", "z")[0], "kakunin");
  // The word mail starts after the first 2,000 characters and no longer gives a candidate. The
  // remaining text is cut to 32 characters, the longest body a trigger may have.
  EXPECT_EQ(candidates("x", repeat("z", 2000) + " mail"), V{repeat("z", 32)});
  // Runs of hyphens collapse to one and those at the ends are removed, which matters because a
  // body may not start with a hyphen.
  EXPECT_EQ(candidates("My--Title", "テスト"), V{"my-title"});
  EXPECT_EQ(candidates("-abc-", "テスト"), V{"abc"});
  EXPECT_EQ(candidates(repeat("q", 40), "テスト"), V{repeat("q", 32)});
}

// ";sig" is also the start of ";signature", so the tests can tell an exact match from a prefix.
// ";zero" has the id 0, which does not count as a match.
const TriggerSnapshot kSnapshot = {{";sig", 5}, {";signature", 6}, {";zero", 0}};

TEST(TriggerMatcher, ConfirmedTriggers) {
  struct Case {
    const char* typed;
    bool truncated;
    std::optional<std::int64_t> id;
  } cases[] = {
      {";sig", false, 5},       {";sig", true, std::nullopt},  {"abc;sig", false, std::nullopt},
      {"x\xE3\x80\x80;sig", true, 5}, {"\xEF\xBC\x9BSIG", false, 5}, {";zero", false, std::nullopt},
      {";si", false, std::nullopt},
  };
  // The last argument says whether the text starts where typing started. A truncated ";sig" is
  // refused because the character before it is unknown, while the same trigger after a space
  // character matches even in truncated text.
  for (const auto& c : cases) {
    auto match = match_confirmed_trigger(c.typed, TextExpansionConfirmKey::Space, kSnapshot, !c.truncated);
    EXPECT_EQ(match ? std::optional(match->snippet_id) : std::nullopt, c.id) << c.typed;
  }
  TypedText buffer{";sig", false};
  auto match = buffer_apply_key(buffer, BufferConfirm{TextExpansionConfirmKey::Space}, kSnapshot);
  ASSERT_TRUE(match);
  // ";sig" has 4 characters, and the space typed to confirm it has already been inserted, so 5
  // must be deleted. A match also empties the buffer.
  EXPECT_EQ(match->trigger_char_count, 4u);
  EXPECT_EQ(match->delete_char_count, 5u);
  EXPECT_TRUE(buffer.text.empty());
  EXPECT_EQ(to_json_value(*match).dump(),
            R"({"snippetId":5,"trigger":";sig","triggerCharCount":4,"confirmKey":"space","deleteCharCount":5,"confirmKeyInserted":true})");
}

TEST(TriggerMatcher, TypedStates) {
  struct Case {
    const char* typed;
    bool truncated;
    const char* state;
  } cases[] = {
      {"", false, "none"},         {";", false, "none"},          {"hello", false, "none"},
      {";s", false, "prefix"},     {";sig", false, "exact"},      {";sign", false, "prefix"},
      {"abc;sig", false, "invalid"}, {";sig", true, "invalid"},   {";mail.x", false, "invalid"},
      {";zero", false, "prefix"},
  };
  // ";zero" is typed in full yet stays a prefix, because its id of 0 rules out an exact match.
  // ";sig" is exact although a longer trigger also starts with it.
  for (const auto& c : cases) {
    EXPECT_EQ(match_state_text(match_typed_trigger(c.typed, kSnapshot, !c.truncated)), c.state) << c.typed;
  }
  EXPECT_EQ(match_typed_trigger(";sig", kSnapshot, true), (TextExpansionMatchState{MatchExact{";sig", 5, 4}}));
}

TEST(TriggerMatcher, BufferKeepsTheLast64Characters) {
  TypedText buffer;
  for (int i = 0; i < 70; ++i) push_buffer_char(buffer, U'a');
  EXPECT_EQ(buffer.text, repeat("a", 64));
  EXPECT_TRUE(buffer.truncated);
  // The limit counts characters, not bytes. The new character pushes out one a, leaving 63 and
  // itself, and one backspace then removes it whole although it takes two bytes in UTF-8.
  push_buffer_char(buffer, U'\u00E9');
  buffer_apply_key(buffer, BufferBackspace{}, {});
  EXPECT_EQ(buffer.text, repeat("a", 63));
  // A line break empties the buffer and clears the truncated flag, so the next text counts as
  // typed from a known start.
  push_buffer_char(buffer, U'\n');
  EXPECT_TRUE(buffer.text.empty());
  EXPECT_FALSE(buffer.truncated);
}

TEST(TriggerMatcher, ReadsMatchesStrictly) {
  // confirmKeyInserted is left out here and is read as true. The name of the confirm key must
  // match in case, and the array form needs at least its first five fields.
  auto read = decode_text_expansion_match(core::Json::parse(
      R"({"snippetId":5,"trigger":";sig","triggerCharCount":4,"confirmKey":"enter","deleteCharCount":4})"));
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->confirm_key_inserted);
  EXPECT_FALSE(decode_text_expansion_match(core::Json::parse(
                   R"({"snippetId":5,"trigger":";sig","triggerCharCount":4,"confirmKey":"Enter","deleteCharCount":4})"))
                   .has_value());
  EXPECT_TRUE(decode_text_expansion_match(core::Json::parse(R"([5,";sig",4,"tab",4])")).has_value());
  EXPECT_FALSE(decode_text_expansion_match(core::Json::parse(R"([5,";sig",4,"tab"])")).has_value());
}

TextExpansionSnippet entry(std::string trigger, std::string title, std::int64_t uses = 0,
                           std::optional<std::string> last_used = std::nullopt) {
  TextExpansionSnippet e;
  e.trigger = std::move(trigger);
  e.title = std::move(title);
  e.use_count = uses;
  e.last_used_at = std::move(last_used);
  return e;
}

TEST(ExpansionCache, ScoresAndRanks) {
  auto mail = entry(";mail", "Reply template", 3, "2026-01-01T00:00:00.000Z");
  mail.category = "Work";
  EXPECT_EQ(score_text_expansion_candidate(mail, ";mail", std::string("outlook")), 14965);
  // Each use adds 12 points in this case, so 50,000 uses outweigh the 10,000 of an exact trigger.
  // A negative count, as in the next check, adds nothing.
  EXPECT_EQ(score_text_expansion_candidate(entry(";x", "t", 50'000), ";zz", std::nullopt), 120 * 32 + 600'000);
  EXPECT_EQ(score_text_expansion_candidate(entry(";x", "t", -4), ";zz", std::nullopt), 120 * 32);
  // Mail first: "gmail" then "code" is a mail context.
  auto coded = entry(";rv", "code review");
  EXPECT_EQ(score_text_expansion_candidate(coded, ";rv", std::string("gmailcode")), 10000 + 120 * 32);
  // The code context adds 900 here, which the mail context above does not give to the same
  // snippet.
  EXPECT_EQ(score_text_expansion_candidate(coded, ";rv", std::string("code")), 10000 + 120 * 32 + 900);

  TextExpansionCache cache;
  Snippet a;
  a.id = 1;
  a.title = "Zed";
  a.trigger = ";mail";
  Snippet b = a;
  b.id = 2;
  b.title = "Market";
  b.trigger = ";market";
  Snippet c = a;
  c.id = 3;
  c.title = "alpha";
  c.trigger = "\xEF\xBC\x9BMAILX";
  ASSERT_TRUE(replace_cached_snippets(cache, {a, b, c}));
  auto ranked = find_cached_snippets_by_prefix(cache, ";ma", 10, std::nullopt);
  // ";mail" ranks before ";mailx" although the title "alpha" sorts before "Zed", so the title is
  // not what decides first.
  ASSERT_EQ(ranked.size(), 3u);
  EXPECT_EQ(ranked[0].trigger, ";mail");
  EXPECT_EQ(ranked[1].trigger, ";mailx");
  // A lone semicolon finds nothing, even though the cached triggers start with one.
  EXPECT_TRUE(find_cached_snippets_by_prefix(cache, ";", 10, std::nullopt).empty());
  EXPECT_TRUE(find_cached_snippets_by_prefix(cache, ";ma", 0, std::nullopt).empty());
  EXPECT_TRUE(find_cached_snippet(cache, ";MAILX").has_value());

  // A changed trigger leaves only the new entry; a disabled one none.
  a.trigger = ";post";
  EXPECT_EQ(upsert_cached_snippet(cache, a), true);
  EXPECT_FALSE(find_cached_snippet(cache, ";mail").has_value());
  a.enabled = false;
  EXPECT_EQ(upsert_cached_snippet(cache, a), false);
  EXPECT_FALSE(find_cached_snippet(cache, ";post").has_value());
  EXPECT_EQ(remove_cached_snippet(cache, 2), true);
  // Snippet 1 left the cache when it was disabled and snippet 2 was just removed, so snippet 3 is
  // the one left.
  EXPECT_EQ(snapshot_text_expansion_snippets(cache).size(), 1u);
}

}  // namespace
}  // namespace marlovent::snippets
