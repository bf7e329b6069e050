/*
 * Checks which items a history query returns and in what order, for each search mode and for the
 * kind, date, category and application filters. Each test fills its own store, builds a request
 * from a query, a mode and a limit, adjusts single fields and compares the returned ids with those
 * noted when the items were added. Some tests set the process-wide rebuild flag to force the LIKE
 * scan; it must be cleared again before anything else queries, or later tests would take that path
 * too.
 */
#include "search/history_query.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "storage/fts_rebuild.h"
#include "search/search_store.h"

namespace marlovent::search {
namespace {

using test_support::ItemSpec;
using test_support::request_for;
using test_support::SearchStore;

TEST(HistoryQuery, ShortQueriesSkipTheWideSearchesOnly) {
  SearchStore store;
  const auto ab = store.add_text("ab");
  struct Case {
    std::string_view label;
    std::string query;
    HistorySearchMode mode;
    bool skipped;
  };
  // The ideographic space is trimmed before the length is judged, so that query still counts as
  // two letters. A query of spaces trims to nothing, which is a plain listing and not a short
  // search.
  const Case cases[] = {
      {"two letters, partial", "ab", HistorySearchMode::Partial, true},
      {"two letters, smart", "ab", HistorySearchMode::Smart, true},
      {"one letter, smart", "a", HistorySearchMode::Smart, true},
      {"an ideographic space and two letters", "\u3000ab", HistorySearchMode::Partial, true},
      {"two letters, phrase", "ab", HistorySearchMode::Phrase, false},
      {"two letters, exact", "ab", HistorySearchMode::Exact, false},
      {"two letters, semantic only", "ab", HistorySearchMode::SemanticOnly, false},
      {"spaces only list the history", "   ", HistorySearchMode::Partial, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto result = query_history_items(store.repository(), request_for(c.query, c.mode));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->full_search_skipped, c.skipped);
    EXPECT_EQ(result->source, "database");
    EXPECT_EQ(result->message, std::nullopt);
    // The store does hold "ab", so an empty list here means that no search was made. SemanticOnly
    // is checked only for not being skipped.
    if (c.skipped) {
      EXPECT_TRUE(result->items.empty());
    }
  }
  // The runs that were not skipped found the item where their rule finds it.
  EXPECT_EQ(store.query_ids(request_for("ab", HistorySearchMode::Phrase)), std::vector<std::int64_t>{ab});
  EXPECT_EQ(store.query_ids(request_for("ab", HistorySearchMode::Exact)), std::vector<std::int64_t>{ab});
  EXPECT_EQ(store.query_ids(request_for(" ", HistorySearchMode::Smart)), std::vector<std::int64_t>{ab});
  // The plain search call follows the same rule and returns an empty list, not an error.
  auto skipped = search_items(store.repository(), "ab");
  ASSERT_TRUE(skipped.has_value());
  EXPECT_TRUE(skipped->empty());
}

TEST(HistoryQuery, PageSizeAndSkipAreCapped) {
  SearchStore store;
  // One statement creates 1001 items, one more than the largest page.
  store.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1001) "
      "INSERT INTO clipboard_items (content, content_hash, item_kind, created_at, last_copied_at) "
      "SELECT 'note ' || i, 'text:' || i, 'text', '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z' FROM n");
  // A limit of 0 is raised to 1, and 1001 is lowered to 1000.
  EXPECT_EQ(store.query_ids(request_for("", HistorySearchMode::Partial, 0)).size(), 1u);
  EXPECT_EQ(store.query_ids(request_for("", HistorySearchMode::Partial, 1001)).size(), 1000u);
  auto deep = request_for("", HistorySearchMode::Partial, 5);
  deep.offset = 999;
  // Skipping 999 of 1001 items leaves two, fewer than the limit of 5.
  EXPECT_EQ(store.query_ids(deep).size(), 2u);
  // An offset far beyond the last item gives an empty page and no error.
  deep.offset = 20'000;
  EXPECT_TRUE(store.query_ids(deep).empty());
}

// The windows are lengths of time counted back from now, not calendar days. Today starts at
// 2025-12-31T00:00:00.000Z and SevenDays at 2025-12-25T00:00:00.000Z. An item exactly on the start
// is inside, and one a millisecond earlier is outside.
TEST(HistoryQuery, DateWindowsEndNowAndIncludeTheirFirstMillisecond) {
  SearchStore store;  // now: 2026-01-01T00:00:00.000Z
  const auto today_edge = store.add_text("exactly one day old", "2025-12-31T00:00:00.000Z");
  store.add_text("one day and a millisecond old", "2025-12-30T23:59:59.999Z");
  const auto within_week = store.add_text("six days 23 hours old", "2025-12-25T01:00:00.000Z");
  store.add_text("seven days and a second old", "2025-12-24T23:59:59.000Z");
  auto request = request_for("", HistorySearchMode::Partial);
  request.date_range = HistoryDateFilter::Today;
  EXPECT_EQ(store.query_ids(request), std::vector<std::int64_t>{today_edge});
  request.date_range = HistoryDateFilter::SevenDays;
  // The literal 2 is the id of the second item added: too old for Today by a millisecond, but well
  // within the week. Newest comes first.
  EXPECT_EQ(store.query_ids(request), (std::vector<std::int64_t>{today_edge, 2, within_week}));
}

// The copy times are chosen so that priority and recency disagree: the editor's text is older than
// the browser's, and so is its image. The order of the result then shows which rule won.
TEST(HistoryQuery, TheActiveApplicationsProfileSetsTheKindAndItsItemsComeFirst) {
  SearchStore store;
  const auto item = [&](std::string content, std::string kind, std::optional<std::string> app,
                        std::string copied, std::optional<std::string> pinned = {}) {
    ItemSpec spec;
    spec.content = std::move(content);
    spec.kind = std::move(kind);
    spec.source_app_key = std::move(app);
    spec.last_copied_at = std::move(copied);
    spec.pinned_at = std::move(pinned);
    return store.add(spec);
  };
  const auto editor_old = item("editor text", "text", "editor", "2025-12-01T00:00:00.000Z");
  const auto other_new = item("browser text", "text", "browser", "2025-12-20T00:00:00.000Z");
  const auto pinned = item("pinned text", "rich_text", "browser", "2025-11-01T00:00:00.000Z", "2025-11-02T00:00:00.000Z");
  const auto editor_image = item("image:a", "image", "editor", "2025-10-01T00:00:00.000Z");
  const auto other_image = item("image:b", "image", "browser", "2025-12-25T00:00:00.000Z");
  const auto profiles = [&](bool prioritize) {
    // Doubled braces are fmt's escape for literal ones; the single pair takes the prioritize
    // value.
    store.set_setting("app_clipboard_profiles",
                      fmt::format(R"([{{"appKey":"editor","appLabel":"Editor","behavior":"normal","prioritize":{},"defaultFilter":"text","collectionBoardId":null}}])",
                                  prioritize ? "true" : "false"));
  };
  profiles(true);
  auto request = request_for("", HistorySearchMode::Partial);
  // A quoted path in mixed case must be reduced to the profile's key "editor": without quotes,
  // folders and extension, in lower case. Otherwise no profile would apply.
  request.active_source_app_key = "\"C:\\Program Files\\Editor\\Editor.EXE\"";
  // The profile's text filter drops both images but keeps rich text. The pinned item leads
  // although it belongs to the browser, then the editor's item of 1 December goes before the
  // browser's of 20 December.
  EXPECT_EQ(store.query_ids(request), (std::vector<std::int64_t>{pinned, editor_old, other_new}));
  // A kind chosen in the request overrides the profile's default filter, while the editor's
  // priority still applies: its October image precedes the one from 25 December.
  request.kind = HistoryKindFilter::Image;
  EXPECT_EQ(store.query_ids(request), (std::vector<std::int64_t>{editor_image, other_image}));

  profiles(false);
  // All means that no kind was chosen, so the profile's text filter is back. With prioritize off,
  // only the order changes: after the pinned item the newer browser text comes first.
  request.kind = HistoryKindFilter::All;
  EXPECT_EQ(store.query_ids(request), (std::vector<std::int64_t>{pinned, other_new, editor_old}));
  request.active_source_app_key.reset();
  // Without an active application no profile applies, and the images return to the list.
  EXPECT_EQ(store.query_ids(request).size(), 5u);
}

TEST(HistoryQuery, LocalAiFieldsFollowTheSwitchButTheCategoryFilterAlwaysApplies) {
  SearchStore store;
  const auto coded = store.add_text("fn main() {}");
  store.add_text("plain words");
  test_support::AnalysisSpec analysis;
  analysis.label = "Code snippet";
  analysis.summary = "a tiny program";
  analysis.keywords_json = R"(["rust","main"])";
  store.add_analysis(coded, analysis);

  auto request = request_for("", HistorySearchMode::Partial);
  // The local AI setting has not been turned on yet. The filter still uses the stored analysis, so
  // only the labelled item is found, but its label and keywords are left out of the answer.
  request.ai_category = HistoryAiCategoryFilter::Code;
  auto off = query_history_items(store.repository(), request);
  ASSERT_TRUE(off.has_value());
  ASSERT_EQ(test_support::SearchStore::ids(off->items), std::vector<std::int64_t>{coded});
  EXPECT_EQ(off->items[0].local_ai_label, std::nullopt);
  EXPECT_TRUE(off->items[0].local_ai_keywords.empty());

  store.set_setting("local_ai_enabled", "true");
  // The same request on the same store now carries the fields, so the setting is picked up without
  // reopening anything.
  auto on = query_history_items(store.repository(), request);
  ASSERT_TRUE(on.has_value());
  ASSERT_EQ(on->items.size(), 1u);
  EXPECT_EQ(on->items[0].local_ai_label, "Code snippet");
  EXPECT_EQ(on->items[0].local_ai_keywords, (std::vector<std::string>{"rust", "main"}));
}

TEST(HistoryQuery, CategoriesCompareTheLowerCasedLabelOfTheCurrentContent) {
  SearchStore store;
  const auto label = [&](std::string content, std::optional<std::string> text) {
    const auto id = store.add_text(std::move(content));
    test_support::AnalysisSpec analysis;
    analysis.label = std::move(text);
    store.add_analysis(id, analysis);
    return id;
  };
  const auto error_log = label("a", "Error log");
  // This label falls into two categories, Json and Invoice, as checked below: categories are not
  // exclusive.
  const auto export_order = label("b", "Data export order");
  // A blank label still counts as analysed, so this item belongs to Other and not to Unclassified.
  const auto blank = label("c", "  ");
  const auto unmatched = label("d", "Shopping list");
  const auto none = store.add_text("e");
  const auto stale = store.add_text("f");
  store.add_analysis(stale, {});
  // The analysis was stored for the earlier content hash. Once the hash differs it no longer
  // counts, and the item is treated like one that was never analysed.
  store.exec(fmt::format("UPDATE clipboard_items SET content_hash = 'changed' WHERE id = {}", stale));

  const auto with_category = [&](HistoryAiCategoryFilter category) {
    auto request = request_for("", HistorySearchMode::Partial);
    request.ai_category = category;
    auto ids = store.query_ids(request);
    // Only membership matters here. Ids grow with insertion, so the expected lists are written in
    // the order in which the items were added.
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  EXPECT_EQ(with_category(HistoryAiCategoryFilter::Error), std::vector<std::int64_t>{error_log});
  EXPECT_EQ(with_category(HistoryAiCategoryFilter::Json), std::vector<std::int64_t>{export_order});
  EXPECT_EQ(with_category(HistoryAiCategoryFilter::Invoice), std::vector<std::int64_t>{export_order});
  EXPECT_EQ(with_category(HistoryAiCategoryFilter::Other), (std::vector<std::int64_t>{blank, unmatched}));
  EXPECT_EQ(with_category(HistoryAiCategoryFilter::Unclassified), (std::vector<std::int64_t>{none, stale}));
}

TEST(HistoryQuery, PatternAndExactMatchingKeepTheirCharactersLiteral) {
  SearchStore store;
  const auto percent = store.add_text("a 50% discount");
  store.add_text("500 pieces");
  const auto backslash = store.add_text("C:\\temp\\file");
  store.add_text("C:/temp/file");
  const auto lower = store.add_text("hello world");
  const auto tabbed = store.add_text("HELLO\tWORLD");
  store.add_text("hello world!");
  ItemSpec labelled;
  labelled.content = "unrelated";
  labelled.source_app_label = "Hello World";
  const auto label = store.add(labelled);
  // A run of 64 spaces still matches a single space in the query, while the run of 65 in the next
  // item does not.
  const auto spaces64 = store.add_text("x" + std::string(64, ' ') + "y");
  store.add_text("x" + std::string(65, ' ') + "y");
  // The query below starts with a capital sigma, which must be lowered beyond ASCII to match this
  // text. The all-capitals item has no accent on its iota, so it remains a different word even in
  // lower case.
  const auto greek_lower = store.add_text("\u03c3\u03bf\u03c6\u03af\u03b1");
  store.add_text("\u03a3\u039f\u03a6\u0399\u0391");
  store.add_text("hello\u3000world");

  // As a LIKE wildcard the percent sign would also let "500 pieces" through.
  EXPECT_EQ(store.query_ids(request_for("50%", HistorySearchMode::Phrase)), std::vector<std::int64_t>{percent});
  EXPECT_EQ(store.query_ids(request_for("\\temp\\", HistorySearchMode::Phrase)), std::vector<std::int64_t>{backslash});
  // Exact mode ignores case, treats runs of spaces and tabs as one space and also compares the
  // application label. The whole text has to be equal, so "hello world!" is left out, and an
  // ideographic space between the words does not count as a space.
  auto exact = store.query_ids(request_for("Hello   World", HistorySearchMode::Exact));
  std::sort(exact.begin(), exact.end());
  EXPECT_EQ(exact, (std::vector<std::int64_t>{lower, tabbed, label}));
  EXPECT_EQ(store.query_ids(request_for("x y", HistorySearchMode::Exact)), std::vector<std::int64_t>{spaces64});
  EXPECT_EQ(store.query_ids(request_for("\u03a3\u03bf\u03c6\u03af\u03b1", HistorySearchMode::Exact)),
            std::vector<std::int64_t>{greek_lower});
}

TEST(HistoryQuery, PartialSearchFindsEveryWordThroughTheIndexOrTheSideFields) {
  SearchStore store;
  const auto apart = store.add_text("beta is written before alpha");
  store.add_text("only alpha here");
  ItemSpec app;
  app.content = "no match in the text";
  app.source_app_label = "Go Editor";
  const auto labelled = store.add(app);
  const auto quoted = store.add_text("say \"quoted\" words");

  // Word order does not matter, but every word has to occur: the item with only "alpha" is not
  // returned.
  EXPECT_EQ(store.query_ids(request_for("alpha beta", HistorySearchMode::Partial)), std::vector<std::int64_t>{apart});
  // A word of two characters is too short for the trigram index: it is
  // looked for in the text of the index's hits, and the application label
  // is compared with LIKE.
  EXPECT_EQ(store.query_ids(request_for("go editor", HistorySearchMode::Partial)), std::vector<std::int64_t>{labelled});
  EXPECT_EQ(store.query_ids(request_for("is written", HistorySearchMode::Partial)), std::vector<std::int64_t>{apart});
  // Double quotes delimit strings in a full-text match expression, so those typed by the user must
  // neither break the expression nor lose the hit.
  EXPECT_EQ(store.query_ids(request_for("\"quoted\"", HistorySearchMode::Partial)), std::vector<std::int64_t>{quoted});

  // While a rebuild runs the same query scans with LIKE, which also finds
  // the short word in the content.
  storage::fts_rebuild_running().store(true);
  const auto during = store.query_ids(request_for("is written", HistorySearchMode::Partial));
  storage::fts_rebuild_running().store(false);
  EXPECT_EQ(during, std::vector<std::int64_t>{apart});
}

// Copy times fall from item to item, so the expected lists, in insertion order, are also newest
// first. The words are spread over content, recognised image text and an application label to
// cover each place where a short word may be found.
TEST(HistoryQuery, WordsTooShortForTheIndexStillHaveToOccur) {
  SearchStore store;
  const auto meeting = store.add_text("deploy plan for the 会議 on Friday", "2025-12-30T00:00:00.000Z");
  const auto numbered = store.add_text("deploy build 72 done", "2025-12-29T00:00:00.000Z");
  const auto both = store.add_text("会議 notes: deploy step 72", "2025-12-28T00:00:00.000Z");
  store.add_text("deploy without the others", "2025-12-27T00:00:00.000Z");
  const auto short_only = store.add_text("72 items for 会議", "2025-12-26T00:00:00.000Z");
  ItemSpec image;
  image.content = "image:scan";
  image.kind = "image";
  image.ocr_text = "scanned deploy sheet 72";
  image.last_copied_at = "2025-12-25T00:00:00.000Z";
  const auto scanned = store.add(image);
  ItemSpec labelled;
  labelled.content = "unrelated text";
  labelled.source_app_label = "72 Deploy Tool";
  labelled.last_copied_at = "2025-12-23T00:00:00.000Z";
  const auto label = store.add(labelled);

  struct Case {
    std::string_view label;
    std::string query;
    std::vector<std::int64_t> ids;
  };
  // Length is counted in characters and not bytes: 会議 takes six bytes in UTF-8 but is two
  // characters, so it is as short as "72". In the second row the image matches through its
  // recognised text and the last item through its label "72 Deploy Tool".
  const Case cases[] = {
      {"a long and a two-kanji word", "deploy 会議", {meeting, both}},
      {"a long word and two digits", "deploy 72", {numbered, both, scanned, label}},
      {"two short words after a long one", "会議 deploy 72", {both}},
      {"short words only: the whole history", "72 会議", {both, short_only}},
      {"a short word nowhere", "deploy zz", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(store.query_ids(request_for(c.query, HistorySearchMode::Partial)), c.ids);
    // Smart ranks its lexical hits its own way: the same items.
    auto smart = store.query_ids(request_for(c.query, HistorySearchMode::Smart));
    // Ranking is not under test, so both sides are sorted and compared as sets.
    std::sort(smart.begin(), smart.end());
    auto expected = c.ids;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(smart, expected);
    // The LIKE scan of a rebuild finds the same items.
    storage::fts_rebuild_running().store(true);
    // This result is compared unsorted: the scan must keep the order of the indexed search as well
    // as its items.
    const auto during = store.query_ids(request_for(c.query, HistorySearchMode::Partial));
    storage::fts_rebuild_running().store(false);
    EXPECT_EQ(during, c.ids);
  }
  // Paging cuts the same order.
  auto second = request_for("deploy 72", HistorySearchMode::Partial, 2);
  // The full answer is numbered, both, scanned, label. Skipping two with a page of two leaves the
  // last two, including the hit found only through its label.
  second.offset = 2;
  EXPECT_EQ(store.query_ids(second), (std::vector<std::int64_t>{scanned, label}));
}

TEST(HistoryQuery, APoisonedStoreAnswersLockBeforeReadingAnything) {
  SearchStore store;
  {
    auto guard = store.repository().lock();
    ASSERT_TRUE(guard.has_value());
    // The scope then releases the guard, so the error below comes from the poisoning and not from
    // a lock that is still held.
    guard->poison();
  }
  // The query has to be long enough to reach the store; a two-letter one would be answered before
  // the lock is tried.
  auto result = query_history_items(store.repository(), request_for("invoice", HistorySearchMode::Partial));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), storage::ClipboardRepositoryError::Kind::Lock);
  // The short answer takes no lock at all.
  EXPECT_TRUE(query_history_items(store.repository(), request_for("ab", HistorySearchMode::Partial)).has_value());
}

// An empty query in Partial mode is a listing and not a search. Without an active application no
// profile can narrow it or change its order.
TEST(HistoryQuery, ListItemsIsTheFirst200OfThePlainListing) {
  const auto request = list_items_request();
  EXPECT_EQ(request.query, "");
  EXPECT_EQ(request.search_mode, HistorySearchMode::Partial);
  EXPECT_EQ(request.kind, HistoryKindFilter::All);
  EXPECT_EQ(request.limit, 200u);
  EXPECT_EQ(request.offset, 0u);
  EXPECT_FALSE(request.active_source_app_key.has_value());
}

}  // namespace
}  // namespace marlovent::search
