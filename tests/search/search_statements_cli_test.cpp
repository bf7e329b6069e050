// Each search mode returns exactly the rows that SQLite's own command-line
// shell returns for the same statement text and parameters, on a history
// that exercises every filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <variant>

#include "core/json.h"
#include "storage/fts_rebuild.h"
#include "search/display_walk.h"
#include "search/hybrid_search.h"
#include "search/indexed_statements.h"
#include "search/lexical_embedding.h"
#include "search/search_statements.h"
#include "search/search_store.h"
#include "core/time.h"
#include "core/utf8.h"
#include "support/process.h"

namespace marlovent::search {
namespace {

using test_support::AnalysisSpec;
using test_support::ItemSpec;

// Renders a bound value as SQL source text, because the shell receives its parameters inside an
// INSERT statement. Integers are printed as they are. Text is wrapped in single quotes with inner
// quotes doubled, so it's becomes 'it''s'.
std::string sql_literal(const SqlValue& value) {
  if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
  if (const auto* text = std::get_if<std::string>(&value)) {
    std::string out = "'";
    for (const char c : *text) {
      if (c == '\'') out.push_back('\'');
      out.push_back(c);
    }
    return out + "'";
  }
  // Null and the other value types end here. The failure is recorded without stopping the test,
  // and the returned NULL keeps the surrounding INSERT well formed, so the shell can still run.
  ADD_FAILURE() << "only text and integer parameters reach the shell here";
  return "NULL";
}

// Runs the statement in /usr/bin/sqlite3 and returns the first column of
// every row.
std::vector<std::int64_t> cli_ids(const std::filesystem::path& database, const SqlStatement& statement,
                                  std::string_view id_column = "id") {
  // The shell has no bind call of its own; it looks up parameter values in the table
  // temp.sqlite_parameters, so this text fills that table. The statement needs at least one
  // parameter, or VALUES would stand without a row. Those built in these tests end in LIMIT and
  // OFFSET and so bring two.
  std::string parameters = "INSERT INTO temp.sqlite_parameters(key, value) VALUES ";
  for (std::size_t i = 0; i < statement.params.size(); ++i) {
    if (i > 0) parameters += ", ";
    // SQLite counts parameters from 1 and the shell looks up a nameless ? under its position,
    // hence i + 1. A first parameter %05% becomes ('?1', '%05%').
    parameters += fmt::format("('?{}', {})", i + 1, sql_literal(statement.params[i]));
  }
  // The order of arguments matters: .parameter init creates the parameter table, the INSERT fills
  // it, and then the statement reads it, all in one process because the table is temporary.
  // -readonly protects the database file but still allows writes to temporary tables.
  const auto result = test_support::run_process({"/usr/bin/sqlite3", "-readonly", "-json", "-cmd", ".parameter init",
                                                 database.string(), parameters, statement.sql});
  // EXPECT is used instead of ASSERT because an ASSERT returns without a value, which does not
  // compile in a function that returns a vector.
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::vector<std::int64_t> ids;
  // In JSON mode the shell prints nothing for a result without rows, and an empty string is not
  // valid JSON. No output therefore means no ids, and the parser is skipped.
  if (result.out.empty()) return ids;
  auto parsed = core::parse_json(result.out);
  EXPECT_TRUE(parsed.has_value()) << result.out;
  if (!parsed) return ids;
  // Each row is a JSON object keyed by column name, so id_column must match the name the statement
  // gives its column. The ids keep the order of the rows, which lets callers compare order as well
  // as content.
  for (const auto& row : *parsed) ids.push_back(row[std::string(id_column)].get<std::int64_t>());
  return ids;
}

// Holds a fresh store for each test, filled with a small history in which each filter has
// something to keep and something to drop. Tests may add items or change settings without
// affecting one another. The shell reads the same database file the store has open.
class SearchStatementsCli : public ::testing::Test {
 protected:
  // The order in which items are added is part of the fixture: the hybrid test addresses items by
  // the ids 1, 3 and 10, so a new item belongs at the end, after the last one here.
  void SetUp() override {
    // The tests build their statements with include_local_ai set to true. This setting puts the
    // store's own query on the same footing, so both sides look at labels, summaries and keywords.
    store_.set_setting("local_ai_enabled", "true");
    const auto text = [&](std::string content, std::string copied, std::optional<std::string> pinned = {},
                          std::optional<std::string> app = {}) {
      ItemSpec spec;
      spec.content = std::move(content);
      spec.last_copied_at = std::move(copied);
      spec.pinned_at = std::move(pinned);
      spec.source_app_key = app;
      // The label is derived from the key: "editor" gives "Label editor", which is what the exact
      // search for "label editor" has to find. Without a key the label stays null.
      spec.source_app_label = app ? std::optional<std::string>("Label " + *app) : std::nullopt;
      return store_.add(spec);
    };
    // The id is kept because a later test attaches an analysis to this item. Its text also holds
    // "05" and "20", both too short for a trigram index, so it answers the searches for short
    // words.
    invoice_ = text("Invoice 2024-05.pdf sent to the customer", "2025-12-30T10:00:00.000Z", {}, "mailer");
    // The one pinned item of the fixture. Lists sort by pinned_at descending, and SQLite treats
    // null as the smallest value, so this item comes before all unpinned ones.
    text("invoice draft for review", "2025-12-31T09:00:00.000Z", "2025-12-31T09:30:00.000Z");
    // This text and the next differ in letter case and in white space, three spaces against a tab.
    // Both normalise to "hello world", so an exact search has to return the two of them.
    text("Hello   World", "2025-12-20T00:00:00.000Z", {}, "editor");
    text("hello\tworld", "2025-12-29T00:00:00.000Z");
    // A pair for testing LIKE escaping. The pattern for "50%" must treat the percent sign as a
    // character; left as a wildcard, it would also match "500 items in stock".
    text("50% off the price", "2025-12-28T00:00:00.000Z");
    text("500 items in stock", "2025-12-27T00:00:00.000Z");
    text("ログインできない エラーが出ました invoice", "2025-12-26T00:00:00.000Z");
    // The words stand in the opposite order to the query "alpha beta", so this item is found when
    // words are matched separately and missed when they are matched as one phrase.
    text("beta comes before alpha here", "2025-12-25T00:00:00.000Z", {}, "editor");
    const auto rich = text("rich invoice table", "2025-12-24T00:00:00.000Z");
    // The kind is changed by direct SQL after the item is added as text. It gives the text filter,
    // which covers both 'text' and 'rich_text', an item of the second kind.
    store_.exec(fmt::format("UPDATE clipboard_items SET item_kind = 'rich_text' WHERE id = {}", rich));
    ItemSpec scan;
    scan.content = "image:scan";
    scan.kind = "image";
    // The word "invoice" is in the recognised text and not in the content, so a search finds this
    // image through ocr_text alone.
    scan.ocr_text = "scanned invoice total";
    scan.last_copied_at = "2025-12-23T00:00:00.000Z";
    store_.add(scan);
    ItemSpec files;
    files.content = "/home/me/quarterly.xlsx";
    files.kind = "file";
    files.last_copied_at = "2025-12-22T00:00:00.000Z";
    const auto file_item = store_.add(files);
    // The path stored as content does not contain "invoice"; the attached file name does. A hit on
    // this item therefore proves that clipboard_file_items was searched.
    store_.add_file(file_item, "invoice-march.xlsx");
    const auto labelled = text("some unrelated note", "2025-12-21T00:00:00.000Z");
    AnalysisSpec analysis;
    // The note's own text has nothing to do with invoices, so searches reach it through the
    // analysis. "Reply" in the label also puts it in the reply category.
    analysis.label = "Invoice reply";
    analysis.summary = "invoice summary";
    store_.add_analysis(labelled, analysis);
    // Copied long before the cutoffs used in these tests, so it shows up in searches without a
    // date filter and must vanish from those of the last 7 or 30 days.
    text("old invoice from last year", "2024-06-01T00:00:00.000Z");
  }

  // Runs a statement through the application's own row reader, next to the shell's answer for the
  // same statement. It takes the repository lock itself, so the tests call it before they take a
  // guard of their own.
  std::vector<std::int64_t> run(const SqlStatement& statement) {
    auto guard = store_.repository().lock();
    EXPECT_TRUE(guard.has_value());
    auto items = history::read_items(**guard, store_.repository().images_dir(), statement.sql, statement.params);
    EXPECT_TRUE(items.has_value());
    // A failed read has already been recorded above. The empty list returned then lets the caller
    // go on to its own comparison instead of reading a missing value.
    return items ? test_support::SearchStore::ids(*items) : std::vector<std::int64_t>{};
  }

  test_support::SearchStore store_;
  std::int64_t invoice_ = 0;
};

struct ModeCase {
  std::string_view label;
  std::string query;
  HistorySearchMode mode;
  HistoryKindFilter kind = HistoryKindFilter::All;
  HistoryDateFilter date = HistoryDateFilter::All;
  HistoryAiCategoryFilter category = HistoryAiCategoryFilter::All;
  bool pinned_only = false;
  // The application as the request reports it, which may be a full path such as
  // C:\Tools\Editor.EXE; the profile key it stands for is set separately when the statement is
  // built.
  std::optional<std::string> app;
  std::uint64_t offset = 0;
};

TEST_F(SearchStatementsCli, EveryLexicalModeReturnsWhatTheShellReturns) {
  // The profile makes "editor" the preferred application.
  store_.set_setting("app_clipboard_profiles",
                     R"([{"appKey":"editor","appLabel":"Editor","behavior":"normal","prioritize":true,"defaultFilter":"all","collectionBoardId":null}])");
  // The values are positional and follow the order of the fields in ModeCase, so a new field
  // belongs at the end of the struct. A blank query gives a plain listing whatever the mode, which
  // is why some listings carry Smart or Exact.
  const ModeCase cases[] = {
      {"listing", "", HistorySearchMode::Partial, HistoryKindFilter::All, HistoryDateFilter::All, HistoryAiCategoryFilter::All, false, std::nullopt, 0},
      {"listing of pinned text from the last 7 days", "  ", HistorySearchMode::Smart, HistoryKindFilter::Text, HistoryDateFilter::SevenDays, HistoryAiCategoryFilter::All, true, std::nullopt, 0},
      {"listing of images", "", HistorySearchMode::Exact, HistoryKindFilter::Image, HistoryDateFilter::All, HistoryAiCategoryFilter::All, false, std::nullopt, 0},
      {"listing with the editor first", "", HistorySearchMode::Partial, HistoryKindFilter::All, HistoryDateFilter::All, HistoryAiCategoryFilter::All, false, "C:\\Tools\\Editor.EXE", 0},
      {"full-text words", "invoice", HistorySearchMode::Partial, HistoryKindFilter::All, HistoryDateFilter::All, HistoryAiCategoryFilter::All, false, std::nullopt, 0},
      {"full-text words in any order", "alpha beta", HistorySearchMode::Partial, HistoryKindFilter::All, HistoryDateFilter::All, HistoryAiCategoryFilter::All, false, std::nullopt, 0},
      {"full-text with the side fields", "invoice-march", HistorySearchMode::Partial, HistoryKindFilter::All, HistoryDateFilter::All, HistoryAiCategoryFilter::All, false, std::nullopt, 0},
      {"full-text within 30 days, skipping one", "invoice", HistorySearchMode::Partial, HistoryKindFilter::All, HistoryDateFilter::ThirtyDays, HistoryAiCategoryFilter::All, false, std::nullopt, 1},
      {"full-text of files", "invoice", HistorySearchMode::Partial, HistoryKindFilter::File, HistoryDateFilter::All, HistoryAiCategoryFilter::All, false, std::nullopt, 0},
      {"full-text with a word too short for the index", "invoice 05", HistorySearchMode::Partial, HistoryKindFilter::All, HistoryDateFilter::All, HistoryAiCategoryFilter::All, false, std::nullopt, 0},
      {"full-text of short words only", "05 20", HistorySearchMode::Partial, HistoryKindFilter::All, HistoryDateFilter::All, HistoryAiCategoryFilter::All, false, std::nullopt, 0},
      {"phrase with a literal percent sign", "50%", HistorySearchMode::Phrase, HistoryKindFilter::All, HistoryDateFilter::All, HistoryAiCategoryFilter::All, false, std::nullopt, 0},
      {"phrase of text items", "invoice", HistorySearchMode::Phrase, HistoryKindFilter::Text, HistoryDateFilter::All, HistoryAiCategoryFilter::All, false, std::nullopt, 0},
      {"exact across white space", "hello world", HistorySearchMode::Exact, HistoryKindFilter::All, HistoryDateFilter::All, HistoryAiCategoryFilter::All, false, std::nullopt, 0},
      {"exact of a label", "label editor", HistorySearchMode::Exact, HistoryKindFilter::All, HistoryDateFilter::All, HistoryAiCategoryFilter::All, false, std::nullopt, 0},
      {"category reply", "invoice", HistorySearchMode::Phrase, HistoryKindFilter::All, HistoryDateFilter::All, HistoryAiCategoryFilter::Reply, false, std::nullopt, 0},
      {"category unclassified", "invoice", HistorySearchMode::Partial, HistoryKindFilter::All, HistoryDateFilter::All, HistoryAiCategoryFilter::Unclassified, false, std::nullopt, 0},
  };

  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The limit of 100 must equal args.limit below, and it exceeds the size of the fixture, so a
    // difference between the lists cannot come from paging alone.
    QueryHistoryItemsRequest request = test_support::request_for(c.query, c.mode, 100);
    request.kind = c.kind;
    request.date_range = c.date;
    request.ai_category = c.category;
    request.pinned_only = c.pinned_only;
    request.offset = c.offset;
    request.active_source_app_key = c.app;
    const auto ours = store_.query_ids(request);

    // The filters are translated by hand from the same case that filled the request. The query's
    // own translation is thus under test too: a filter it dropped would make its ids differ from
    // those of the built statement.
    HistoryFilterArgs args;
    args.kind = c.kind;
    args.pinned_only = c.pinned_only;
    if (const auto seconds = date_filter_seconds(c.date)) {
      // The clock counts milliseconds and the filter seconds, hence the factor 1000. With the
      // clock at 2026-01-01T00:00:00.000Z, 7 days are 604800 seconds and the cutoff is
      // 2025-12-25T00:00:00.000Z. A filter without a length leaves the cutoff unset.
      args.date_cutoff = core::format_rfc3339_ms(store_.clock().unix_ms() - *seconds * 1000);
    }
    args.ai_category = c.category;
    // The builder takes the profile's key, while the request carried an executable path. The lists
    // agree when the query resolves that path to "editor" by itself.
    if (c.app) args.preferred_app = "editor";
    args.limit = 100;
    args.offset = c.offset;
    args.include_local_ai = true;
    // Trimming comes before the choice of statement, so a query of two spaces counts as empty and
    // becomes a listing.
    const std::string text(core::trim_unicode_whitespace(c.query));
    SqlStatement statement;
    if (text.empty()) {
      statement = build_listing_statement(args);
    } else if (c.mode == HistorySearchMode::Partial) {
      statement = build_fts_statement(text, args);
    } else if (c.mode == HistorySearchMode::Phrase) {
      // With false the whole text is one LIKE term, as a phrase requires; the fallback search
      // further down passes true to have the words matched separately.
      statement = build_like_statement(text, false, args);
    } else {
      // Exact is the mode left over here. The one Smart case in the table has a blank query and
      // has already become a listing.
      statement = build_exact_statement(text, args);
    }
    const auto shell = cli_ids(store_.database_path(), statement);
    // Three answers are compared: the full query path, the built statement in the shell, and the
    // same statement through the application's reader. The first comparison checks the choice of
    // statement and filters, the second the reading of rows.
    EXPECT_EQ(ours, shell);
    EXPECT_EQ(run(statement), shell);
    // Two empty lists would be equal too, so each case must find at least one row to prove
    // anything.
    EXPECT_FALSE(shell.empty());
  }
}

// The statements written out here by hand, fragment by fragment, as the
// search rules state them (only the id column is selected: the rows and
// their order do not depend on the other columns). The shell runs them and
// the history query must answer the same ids in the same order, so a wrong
// fragment in the statement builders shows here and not only in the
// builders' own output.
namespace written_out {

// The label patterns of the named categories, 32 in all. The number must agree with the
// like_terms(32) call that provides their placeholders; the terms are joined by OR, so their order
// does not change the result.
constexpr std::string_view kCategoryPatterns[] = {
    "%code%",    "%コード%", "%error%",   "%exception%", "%stack%",   "%エラー%", "%url%",     "%link%",
    "%リンク%",  "%command%", "%cmd%",    "%コマンド%",  "%json%",    "%data%",   "%データ%",  "%prompt%",
    "%プロンプト%", "%reply%", "%response%", "%返信%",   "%返信文%",  "%invoice%", "%order%",  "%請求%",
    "%注文%",    "%contact%", "%address%", "%住所%",     "%連絡先%",  "%memo%",   "%note%",    "%メモ%"};

// Writes n placeholders' worth of label tests joined by OR; n = 2 gives one OR between two terms.
// COALESCE turns a null label into an empty string, so that a term yields false instead of null,
// which NOT would leave null.
std::string like_terms(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += (i ? " OR " : "") + std::string("LOWER(COALESCE(cache.label, '')) LIKE ?");
  return out;
}

// Returns an unfinished subquery: the caller puts it inside EXISTS ( ), appends its label
// condition with AND and closes the bracket. Comparing content_hash leaves out an analysis made of
// content the item no longer has.
std::string category_base(std::string_view alias) {
  return fmt::format(
      "SELECT 1 FROM local_ai_analysis_cache cache WHERE cache.item_id = {0}.id AND cache.content_hash = "
      "{0}.content_hash AND cache.status = 'completed'",
      alias);
}

// Pinned items come first, then those of the preferred application, then the newest. The
// application takes one more parameter, bound after the filters and before limit and offset. The
// id settles ties, so the order is the same on every run and pages do not overlap.
std::string order_with_app(std::string_view a) {
  return fmt::format(" ORDER BY {0}.pinned_at DESC, CASE WHEN {0}.source_app_key = ? THEN 0 ELSE 1 END, "
                     "{0}.last_copied_at DESC, {0}.id DESC LIMIT ? OFFSET ?",
                     a);
}

std::string order_plain(std::string_view a) {
  return fmt::format(" ORDER BY {0}.pinned_at DESC, {0}.last_copied_at DESC, {0}.id DESC LIMIT ? OFFSET ?", a);
}

// Builds the SQL that makes texts comparable regardless of white space and letter case. Line
// breaks and tabs have to become spaces first, so that the collapsing that follows sees them.
std::string normalized(std::string_view x) {
  std::string e = fmt::format("REPLACE(REPLACE(REPLACE({}, char(13), ' '), char(10), ' '), char(9), ' ')", x);
  // Each pass turns pairs of spaces into single ones and so halves a run, rounding up: 3 spaces
  // become 2, then 1. Six passes reduce a run of up to 64 spaces to one.
  for (int i = 0; i < 6; ++i) e = "REPLACE(" + e + ", '  ', ' ')";
  return "LOWER(TRIM(" + e + "))";
}

// One search term tested against each searchable field. It has seven placeholders: content,
// recognised text, application label, file name, and the label, summary and keywords of the
// analysis. Callers must bind the same pattern seven times per clause.
std::string like_term_clause() {
  return "(content LIKE ? ESCAPE '\\' OR (item_kind = 'image' AND ocr_text LIKE ? ESCAPE '\\') OR source_app_label "
         "LIKE ? ESCAPE '\\' OR EXISTS (SELECT 1 FROM clipboard_file_items search_files WHERE "
         "search_files.clipboard_item_id = clipboard_items.id AND search_files.file_name LIKE ? ESCAPE '\\') OR "
         "EXISTS (SELECT 1 FROM local_ai_analysis_cache search_ai WHERE search_ai.item_id = clipboard_items.id AND "
         "search_ai.content_hash = clipboard_items.content_hash AND search_ai.status = 'completed' AND "
         "(search_ai.label LIKE ? ESCAPE '\\' OR search_ai.summary LIKE ? ESCAPE '\\' OR search_ai.keywords_json "
         "LIKE ? ESCAPE '\\')))";
}

// One word tested against the fields outside the full-text index, so content and recognised text
// are missing and five placeholders remain. It refers to the item as ci and fits only statements
// that use this alias.
std::string fts_side_clause() {
  return "(ci.source_app_label LIKE ? ESCAPE '\\' OR EXISTS (SELECT 1 FROM clipboard_file_items search_files WHERE "
         "search_files.clipboard_item_id = ci.id AND search_files.file_name LIKE ? ESCAPE '\\' ) OR EXISTS (SELECT 1 "
         "FROM local_ai_analysis_cache search_ai WHERE search_ai.item_id = ci.id AND search_ai.content_hash = "
         "ci.content_hash AND search_ai.status = 'completed' AND ( search_ai.label LIKE ? ESCAPE '\\' OR "
         "search_ai.summary LIKE ? ESCAPE '\\' OR search_ai.keywords_json LIKE ? ESCAPE '\\' ) ) )";
}

// A word too short for the trigram index, tested on the text the index
// holds for the item's kind.
std::string indexed_text_like() {
  // The CASE has no ELSE, so an item of another kind yields null, and null LIKE a pattern is not
  // true. Such items are passed over, just as the index would pass over them. One placeholder.
  return "(CASE WHEN ci.item_kind IN ('text', 'rich_text', 'file') THEN ci.content WHEN ci.item_kind = 'image' THEN "
         "ci.ocr_text END) LIKE ? ESCAPE '\\'";
}

// Appends the same value several times, to match clauses that test one pattern against several
// fields: seven for like_term_clause, five for fts_side_clause.
void repeat(std::vector<SqlValue>& params, const std::string& value, int times) {
  for (int i = 0; i < times; ++i) params.emplace_back(value);
}

}  // namespace written_out

TEST_F(SearchStatementsCli, TheStatementsAsWrittenOutGiveTheIdsOfTheQuery) {
  using namespace written_out;
  store_.set_setting("app_clipboard_profiles",
                     R"([{"appKey":"editor","appLabel":"Editor","behavior":"normal","prioritize":true,"defaultFilter":"all","collectionBoardId":null}])");
  // An analysed item whose label is in none of the ten categories.
  AnalysisSpec travel;
  // "Travel plans" contains none of the 32 patterns. Without this analysis the listing of the
  // category other would be empty, as the fixture's one label, "Invoice reply", matches a named
  // category.
  travel.label = "Travel plans";
  store_.add_analysis(invoice_, travel);
  // 30 days before the store clock's 2026-01-01T00:00:00.000Z.
  const std::string cutoff = "2025-12-02T00:00:00.000Z";
  struct Case {
    std::string_view label;
    QueryHistoryItemsRequest request;
    // Set when the query must run as if the full-text index were being rebuilt, which makes a
    // partial search fall back to LIKE.
    bool rebuild_running = false;
    SqlStatement statement;
  };
  std::vector<Case> cases;
  const auto request = [](std::string query, HistorySearchMode mode) {
    return test_support::request_for(std::move(query), mode, 100);
  };

  {
    Case c{"listing of the last 30 days with the editor first", request("", HistorySearchMode::Smart), false, {}};
    c.request.date_range = HistoryDateFilter::ThirtyDays;
    c.request.active_source_app_key = "Editor.exe";
    c.request.offset = 1;
    c.statement.sql = "SELECT id FROM clipboard_items WHERE clipboard_items.last_copied_at >= ?" +
                      order_with_app("clipboard_items");
    // The values follow the placeholders from left to right: cutoff in WHERE, application in ORDER
    // BY, then limit and offset. An offset of 1 skips the first row, here the pinned one.
    c.statement.params = {cutoff, std::string("editor"), std::int64_t{100}, std::int64_t{1}};
    cases.push_back(std::move(c));
  }
  {
    Case c{"listing of pinned text", request("", HistorySearchMode::Partial), false, {}};
    c.request.kind = HistoryKindFilter::Text;
    c.request.pinned_only = true;
    c.statement.sql =
        "SELECT id FROM clipboard_items WHERE clipboard_items.item_kind IN ('text', 'rich_text') AND "
        "clipboard_items.pinned_at IS NOT NULL" +
        order_plain("clipboard_items");
    c.statement.params = {std::int64_t{100}, std::int64_t{0}};
    cases.push_back(std::move(c));
  }
  {
    Case c{"listing of the category other", request("", HistorySearchMode::Partial), false, {}};
    c.request.ai_category = HistoryAiCategoryFilter::Other;
    // Other means a completed analysis whose label is null, blank or matched by none of the
    // patterns. An item without any analysis fails the EXISTS and is not counted as other.
    c.statement.sql = "SELECT id FROM clipboard_items WHERE EXISTS (" + category_base("clipboard_items") +
                      " AND (cache.label IS NULL OR TRIM(cache.label) = '' OR NOT (" + like_terms(32) + ")))" +
                      order_plain("clipboard_items");
    for (const auto pattern : kCategoryPatterns) c.statement.params.emplace_back(std::string(pattern));
    c.statement.params.emplace_back(std::int64_t{100});
    c.statement.params.emplace_back(std::int64_t{0});
    cases.push_back(std::move(c));
  }
  {
    // Two spaces stand between the words to check that they do not produce an empty third word,
    // which would add placeholders and match everything.
    Case c{"full-text search of two words of text items", request("invoice  sent", HistorySearchMode::Partial), false,
           {}};
    c.request.kind = HistoryKindFilter::Text;
    // An item qualifies if the index finds all words in its text, or if each word is in some side
    // field. The brackets around this OR matter: without them the kind filter would bind to the
    // side clauses alone.
    c.statement.sql =
        "SELECT ci.id FROM clipboard_items ci WHERE (ci.id IN (SELECT rowid FROM clipboard_search_fts WHERE "
        "clipboard_search_fts MATCH ?) OR (" +
        fts_side_clause() + " AND " + fts_side_clause() + ")) AND ci.item_kind IN ('text', 'rich_text')" +
        order_plain("ci");
    // Each word is quoted, so characters with a meaning in the full-text query language are taken
    // as text, and AND lets the words stand anywhere and in any order. The five values per word
    // that follow serve the two side clauses.
    c.statement.params = {std::string("\"invoice\" AND \"sent\"")};
    repeat(c.statement.params, "%invoice%", 5);
    repeat(c.statement.params, "%sent%", 5);
    c.statement.params.emplace_back(std::int64_t{100});
    c.statement.params.emplace_back(std::int64_t{0});
    cases.push_back(std::move(c));
  }
  {
    Case c{"full-text search reaching a file name and an analysis", request("invoice", HistorySearchMode::Partial),
           false, {}};
    c.request.ai_category = HistoryAiCategoryFilter::Reply;
    c.statement.sql =
        "SELECT ci.id FROM clipboard_items ci WHERE (ci.id IN (SELECT rowid FROM clipboard_search_fts WHERE "
        "clipboard_search_fts MATCH ?) OR (" +
        fts_side_clause() + ")) AND EXISTS (" + category_base("ci") + " AND (" + like_terms(4) + "))" +
        order_plain("ci");
    c.statement.params = {std::string("\"invoice\"")};
    repeat(c.statement.params, "%invoice%", 5);
    // These four are the part of the pattern table that belongs to replies; their number must
    // agree with like_terms(4).
    for (const char* pattern : {"%reply%", "%response%", "%返信%", "%返信文%"}) {
      c.statement.params.emplace_back(std::string(pattern));
    }
    c.statement.params.emplace_back(std::int64_t{100});
    c.statement.params.emplace_back(std::int64_t{0});
    cases.push_back(std::move(c));
  }
  {
    Case c{"full-text search with a word too short for the index", request("invoice 05", HistorySearchMode::Partial),
           false, {}};
    // A trigram index cannot look up "05", which has two characters. The long word narrows the
    // items through MATCH, and the short one is then tested with LIKE on their text. That pair is
    // bracketed together, apart from the side fields, where both words are tested.
    c.statement.sql =
        "SELECT ci.id FROM clipboard_items ci WHERE ((ci.id IN (SELECT rowid FROM clipboard_search_fts WHERE "
        "clipboard_search_fts MATCH ?) AND " +
        indexed_text_like() + ") OR (" + fts_side_clause() + " AND " + fts_side_clause() + "))" + order_plain("ci");
    c.statement.params = {std::string("\"invoice\""), std::string("%05%")};
    repeat(c.statement.params, "%invoice%", 5);
    repeat(c.statement.params, "%05%", 5);
    c.statement.params.emplace_back(std::int64_t{100});
    c.statement.params.emplace_back(std::int64_t{0});
    cases.push_back(std::move(c));
  }
  {
    // The two words are separated by an ideographic space, U+3000, which must split words like an
    // ordinary one. No word is long enough for MATCH, so the statement has no index lookup and
    // tests the text of each item.
    Case c{"full-text search of short words only: the whole history", request("05\u300020", HistorySearchMode::Partial),
           false, {}};
    c.statement.sql = "SELECT ci.id FROM clipboard_items ci WHERE ((" + indexed_text_like() + " AND " +
                      indexed_text_like() + ") OR (" + fts_side_clause() + " AND " + fts_side_clause() + "))" +
                      order_plain("ci");
    c.statement.params = {std::string("%05%"), std::string("%20%")};
    repeat(c.statement.params, "%05%", 5);
    repeat(c.statement.params, "%20%", 5);
    c.statement.params.emplace_back(std::int64_t{100});
    c.statement.params.emplace_back(std::int64_t{0});
    cases.push_back(std::move(c));
  }
  {
    Case c{"phrase with a literal percent sign", request("50%", HistorySearchMode::Phrase), false, {}};
    c.statement.sql = "SELECT id FROM clipboard_items WHERE " + like_term_clause() + order_plain("clipboard_items");
    // In the database the pattern reads %50\%%: the outer signs are wildcards and the escaped one
    // is a literal percent sign. It is bound seven times, once per field.
    repeat(c.statement.params, "%50\\%%", 7);
    c.statement.params.emplace_back(std::int64_t{100});
    c.statement.params.emplace_back(std::int64_t{0});
    cases.push_back(std::move(c));
  }
  {
    // Joining one clause per word with AND lets the words be found in different fields of an item,
    // and in any order, so the text "beta comes before alpha here" still matches.
    Case c{"partial while the index is rebuilt: one LIKE term per word",
           request("alpha\u3000beta", HistorySearchMode::Partial), true, {}};
    c.statement.sql = "SELECT id FROM clipboard_items WHERE " + like_term_clause() + " AND " + like_term_clause() +
                      order_plain("clipboard_items");
    repeat(c.statement.params, "%alpha%", 7);
    repeat(c.statement.params, "%beta%", 7);
    c.statement.params.emplace_back(std::int64_t{100});
    c.statement.params.emplace_back(std::int64_t{0});
    cases.push_back(std::move(c));
  }
  {
    Case c{"exact across white space within 30 days", request(" HELLO   World ", HistorySearchMode::Exact), false, {}};
    c.request.date_range = HistoryDateFilter::ThirtyDays;
    // Content is compared for items that are not images and recognised text for images, so an
    // image's internal content string such as "image:scan" cannot match. The other fields are
    // compared for items of both sorts.
    c.statement.sql =
        "SELECT id FROM clipboard_items WHERE ((clipboard_items.item_kind <> 'image' AND " +
        normalized("clipboard_items.content") + " = ?) OR (clipboard_items.item_kind = 'image' AND " +
        normalized("COALESCE(clipboard_items.ocr_text, '')") + " = ?) OR " +
        normalized("COALESCE(clipboard_items.source_app_label, '')") +
        " = ? OR EXISTS (SELECT 1 FROM clipboard_file_items search_files WHERE search_files.clipboard_item_id = "
        "clipboard_items.id AND " +
        normalized("COALESCE(search_files.file_name, '')") +
        " = ?) OR EXISTS (SELECT 1 FROM local_ai_analysis_cache search_ai WHERE search_ai.item_id = "
        "clipboard_items.id AND search_ai.content_hash = clipboard_items.content_hash AND search_ai.status = "
        "'completed' AND (" +
        normalized("COALESCE(search_ai.label, '')") + " = ? OR " + normalized("COALESCE(search_ai.summary, '')") +
        " = ? OR " + normalized("COALESCE(search_ai.keywords_json, '')") +
        " = ?))) AND clipboard_items.last_copied_at >= ?" + order_plain("clipboard_items");
    // The query is normalised before it is bound, so " HELLO   World " becomes "hello world", the
    // same form the SQL gives the fields. The cutoff comes after these seven values because its
    // condition stands last in WHERE.
    repeat(c.statement.params, "hello world", 7);
    c.statement.params.emplace_back(cutoff);
    c.statement.params.emplace_back(std::int64_t{100});
    c.statement.params.emplace_back(std::int64_t{0});
    cases.push_back(std::move(c));
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto shell = cli_ids(store_.database_path(), c.statement);
    EXPECT_FALSE(shell.empty());
    // The flag is shared state outside this fixture. It is raised for the single query call and
    // lowered before the comparison, so neither later cases nor other tests see a rebuild in
    // progress.
    storage::fts_rebuild_running().store(c.rebuild_running);
    const auto ours = store_.query_ids(c.request);
    storage::fts_rebuild_running().store(false);
    EXPECT_EQ(ours, shell);
  }
}

TEST_F(SearchStatementsCli, TheFallbackLikeSearchMatchesTheShellAndTheIndexOnLongWords) {
  HistoryFilterArgs args;
  args.limit = 100;
  args.include_local_ai = true;
  // With true each word becomes its own LIKE term. The image text "scanned invoice total" holds
  // both words, so the final check for a result that is not empty can pass.
  const auto like = cli_ids(store_.database_path(), build_like_statement("invoice total", true, args));
  EXPECT_EQ(run(build_like_statement("invoice total", true, args)), like);
  // Words of three or more characters: the index and the LIKE scan agree.
  EXPECT_EQ(cli_ids(store_.database_path(), build_fts_statement("invoice total", args)), like);
  EXPECT_FALSE(like.empty());
}

TEST_F(SearchStatementsCli, HybridModesMergeTheShellsLexicalRowsWithTheStoredVectors) {
  // Two items carry the vector of the (expanded) query itself, one an
  // unrelated vector; the image is filtered out by kind in the second case.
  const auto vector_of = [](std::string_view text) {
    return embedding_to_le_bytes(compute_lexical_embedding(text)->values);
  };
  // The stored vector must be computed from the expanded query, since that is the text the search
  // embeds. A vector of the bare words would not be its exact counterpart.
  const auto query_blob = vector_of(expand_semantic_query("quarterly figures"));
  const auto other_blob = vector_of("completely different words");
  // An ASSERT inside this lambda leaves the lambda and not the test. A failed insert is reported,
  // and the checks below then run with a vector missing.
  const auto add_vector = [&](std::int64_t item, const std::vector<std::byte>& blob) {
    auto guard = store_.repository().lock();
    ASSERT_TRUE(guard.has_value());
    // INSERT from SELECT copies the item's present content_hash, so the vector belongs to its
    // current content. If no item has the id, the SELECT yields nothing and no row is inserted.
    auto insert = (**guard).prepare(
        "INSERT INTO semantic_search_embeddings (item_id, content_hash, embedding_model_version, chunk_index, "
        "source_text_hash, search_text, embedding_blob, dimensions, norm, status, created_at, updated_at) SELECT id, "
        "content_hash, ?2, 0, 'h', 'text', ?3, 384, 1.0, 'ready', 't', ?4 FROM clipboard_items WHERE id = ?1");
    ASSERT_TRUE(insert.has_value());
    // The values are bound in the order ?1 to ?4, although the SQL mentions ?1 last. The time is
    // built from the id, so each vector has its own updated_at: item 10 gets second 10.
    ASSERT_TRUE(insert->bind_all(item, LEXICAL_EMBEDDING_MODEL_VERSION, std::span<const std::byte>(blob),
                                 fmt::format("2026-01-01T00:00:{:02}.000Z", item)));
    ASSERT_TRUE(insert->run());
  };
  add_vector(1, query_blob);   // text
  add_vector(10, query_blob);  // image
  add_vector(3, other_blob);

  for (const HistoryKindFilter kind : {HistoryKindFilter::All, HistoryKindFilter::Text}) {
    SCOPED_TRACE(settings::word(kind));
    HistoryFilterArgs args;
    args.kind = kind;
    args.limit = 50;
    args.include_local_ai = true;
    // The shell writes no blobs as JSON: ask it for the ids alone.
    SqlStatement candidate_statement = build_semantic_candidate_statement(args);
    // Wrapping the statement adds no placeholders, so its parameters stay valid as they are. The
    // remaining column is called item_id, and cli_ids is told to read that name.
    candidate_statement.sql = "SELECT item_id FROM (" + candidate_statement.sql + ")";
    const auto candidates = cli_ids(store_.database_path(), candidate_statement, "item_id");
    std::set<std::int64_t> hits;
    {
      auto guard = store_.repository().lock();
      ASSERT_TRUE(guard.has_value());
      for (const auto id : candidates) {
        auto blob = (**guard).prepare("SELECT embedding_blob FROM semantic_search_embeddings WHERE item_id = ?1");
        ASSERT_TRUE(blob->bind(1, id));
        ASSERT_TRUE(*blob->step());
        // Byte equality with the query's own vector marks the expected hits. The unrelated vector
        // of item 3 is a candidate too, but it must not be among the results.
        if (*blob->get_blob(0) == query_blob) hits.insert(id);
      }
    }
    QueryHistoryItemsRequest request = test_support::request_for("quarterly figures", HistorySearchMode::SemanticOnly);
    request.kind = kind;
    const auto semantic_only = store_.query_ids(request);
    // Compared as sets, because this test is about which items are found and not about how they
    // are ranked.
    EXPECT_EQ(std::set<std::int64_t>(semantic_only.begin(), semantic_only.end()), hits);
    // Fixed numbers guard against an error shared by the candidates and the query: items 1 and 10
    // carry the vector, and the text filter removes the image, item 10.
    EXPECT_EQ(hits.size(), kind == HistoryKindFilter::All ? 2u : 1u);

    request.search_mode = HistorySearchMode::Smart;
    const auto smart = store_.query_ids(request);
    // Smart merges two lists, so the lexical side is read with its own wider window for a page of
    // 50 at offset 0 instead of the page limit.
    args.limit = hybrid_search_window(50, 0);
    // The expected answer is the union of the vector hits and the lexical rows; an item found both
    // ways appears once in the set.
    std::set<std::int64_t> expected = hits;
    for (const auto id : cli_ids(store_.database_path(), build_fts_statement("quarterly figures", args))) {
      expected.insert(id);
    }
    EXPECT_EQ(std::set<std::int64_t>(smart.begin(), smart.end()), expected);
  }
}

}  // namespace
}  // namespace marlovent::search

namespace marlovent::search {
namespace {

// The searches that reach their answer from index lookups give the ids of
// the statements that define them, row for row, under every filter and on
// the second page.
TEST_F(SearchStatementsCli, IndexedSearchesAnswerWhatTheDefiningStatementsAnswer) {
  // Beside the fixture: an item only a side field finds, a stale analysis
  // (of content the item no longer has), a label shared by many items, an
  // item of a kind the full-text index does not hold, and a rare word.
  ItemSpec labelled;
  labelled.content = "nothing to see";
  labelled.source_app_key = "vault";
  labelled.source_app_label = "Vault Keeper";
  labelled.last_copied_at = "2025-12-19T00:00:00.000Z";
  store_.add(labelled);
  // Copies the previous item, application key and label included, so "keeper" has two hits that
  // come from the label alone.
  ItemSpec stale = labelled;
  stale.content = "stale analysis here";
  stale.source_app_label = "Vault Keeper";
  stale.last_copied_at = "2025-12-18T00:00:00.000Z";
  const auto stale_id = store_.add(stale);
  AnalysisSpec old_analysis;
  old_analysis.label = "Quokka sighting";
  store_.add_analysis(stale_id, old_analysis);
  // The hash is changed after the analysis was stored, so the two no longer agree. A search for
  // "quokka" must then ignore the label, on the indexed path as well as in the defining statement.
  store_.exec(fmt::format("UPDATE clipboard_items SET content_hash = 'text:changed' WHERE id = {}", stale_id));
  // The kind "color" is outside the kinds the index covers, yet an exact search compares the
  // content of anything that is not an image. The indexed exact search must therefore find this
  // item by another way.
  store_.add(test_support::item_spec("Exact Odd Kind", "color", "2025-12-17T00:00:00.000Z"));
  store_.add(test_support::item_spec("a zyzzyva was here", "text", "2025-12-16T00:00:00.000Z"));
  // The newest hits of "invoice" and "label" hold the short words beside
  // them: the walk for a long word beside short ones learns from the newest
  // hits that it may pay.
  store_.add(test_support::item_spec("invoice 05 of 20", "text", "2025-12-15T00:00:00.000Z"));
  store_.add(test_support::item_spec("label maker", "text", "2025-12-14T00:00:00.000Z"));
  store_.add(test_support::item_spec("the label was edited", "text", "2025-12-13T00:00:00.000Z"));
  store_.add(test_support::item_spec("a label at the edge", "text", "2025-12-12T00:00:00.000Z"));

  struct Case {
    std::string_view label;
    std::string query;
    // Selects which family of statements the case goes through: exact when true, partial when
    // false.
    bool exact = false;
    HistoryKindFilter kind = HistoryKindFilter::All;
    bool last_30_days = false;
    HistoryAiCategoryFilter category = HistoryAiCategoryFilter::All;
    bool pinned_only = false;
    std::uint64_t limit = 100;
    std::uint64_t offset = 0;
    bool editor_first = false;
  };
  // The fields are positional, as in the struct, and those left out keep its defaults. Small
  // limits with an offset ask for a later page: limit 1 and offset 1 on "hello world" leave the
  // older of the two matching texts.
  const Case cases[] = {
      {"a rare word", "zyzzyva"},
      {"a common word", "invoice"},
      {"a common word, second page", "invoice", false, HistoryKindFilter::All, false, HistoryAiCategoryFilter::All,
       false, 3, 3},
      {"two words", "invoice total"},
      {"two words in two texts", "hello world"},
      {"two words, one only in a side field", "invoice reply"},
      {"a file name", "invoice-march"},
      {"an application label", "keeper"},
      {"an application label, the editor first", "label", false, HistoryKindFilter::All, false,
       HistoryAiCategoryFilter::All, false, 100, 0, true},
      {"an AI label", "reply"},
      {"a stale AI label", "quokka"},
      {"within 30 days", "invoice", false, HistoryKindFilter::All, true},
      {"files only", "invoice", false, HistoryKindFilter::File},
      {"text only, pinned", "invoice", false, HistoryKindFilter::Text, false, HistoryAiCategoryFilter::All, true},
      {"category reply", "invoice", false, HistoryKindFilter::All, false, HistoryAiCategoryFilter::Reply},
      {"category unclassified", "invoice", false, HistoryKindFilter::All, false,
       HistoryAiCategoryFilter::Unclassified},
      {"a LIKE wildcard taken literally", "50%"},
      {"a word nowhere", "wombat"},
      {"a long word and a short one", "invoice 05"},
      {"a long word and a short one, second page", "invoice 20", false, HistoryKindFilter::All, false,
       HistoryAiCategoryFilter::All, false, 1, 1},
      {"a short word only in a side field", "label ed"},
      {"short words only", "05 20"},
      {"short words only, files", "in xl", false, HistoryKindFilter::File},
      {"exact across white space", "Hello World", true},
      {"exact of a label", "label editor", true},
      {"exact of a file name", "invoice-march.xlsx", true},
      {"exact of an AI label", "invoice reply", true},
      {"exact of recognised text", "scanned invoice total", true, HistoryKindFilter::Image},
      {"exact of a kind outside the index", "exact odd kind", true},
      {"exact, second page", "hello world", true, HistoryKindFilter::All, false, HistoryAiCategoryFilter::All, false,
       1, 1},
      {"exact within 30 days", "hello world", true, HistoryKindFilter::All, true},
      {"exact of short words only", "50 of", true},
  };
  // A JSON array of all item ids, and the highest id beside it, read once the last item has been
  // added. The walks below take them as input, so an item added later would be absent from both.
  std::string every_id;
  std::int64_t newest = 0;
  {
    auto guard = store_.repository().lock();
    ASSERT_TRUE(guard.has_value());
    auto listed = (**guard).prepare("SELECT json_group_array(id), MAX(id) FROM clipboard_items");
    ASSERT_TRUE(listed.has_value());
    ASSERT_TRUE(*listed->step());
    every_id = listed->column_text(0);
    newest = listed->column_int64(1);
  }
  // Some builders may decline a case, and the loop then moves on. These counters make sure that
  // enough cases really went through the walks.
  int short_walks = 0;
  int display_walks = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HistoryFilterArgs args;
    args.kind = c.kind;
    args.pinned_only = c.pinned_only;
    if (c.last_30_days) args.date_cutoff = "2025-12-02T00:00:00.000Z";
    args.ai_category = c.category;
    if (c.editor_first) args.preferred_app = "editor";
    args.limit = c.limit;
    args.offset = c.offset;
    args.include_local_ai = true;
    if (c.exact) {
      const auto defined = cli_ids(store_.database_path(), build_exact_statement(c.query, args));
      const auto indexed = build_indexed_exact_statement(c.query, args);
      // "50" and "of" both have two characters, so there is nothing to look up and the builder
      // returns no statement. For the other exact cases it must return one.
      EXPECT_EQ(indexed.has_value(), c.query != "50 of") << "the index finds words of three characters or more";
      if (indexed) {
        EXPECT_EQ(run(*indexed), defined);
      }
      auto guard = store_.repository().lock();
      ASSERT_TRUE(guard.has_value());
      // Called for each exact case, including the one without an indexed statement. The answer
      // must still be that of the defining statement, so this entry point has to cover the case by
      // other means.
      auto answered = query_history_items_with_indexed_exact(**guard, store_.repository().images_dir(), c.query,
                                                             true, args);
      ASSERT_TRUE(answered.has_value());
      EXPECT_EQ(test_support::SearchStore::ids(*answered), defined);
    } else {
      const auto defined = cli_ids(store_.database_path(), build_fts_statement(c.query, args));
      auto guard = store_.repository().lock();
      ASSERT_TRUE(guard.has_value());
      // Sorted from the candidates, and (above a bound of one) the
      // defining statement's walk.
      for (const std::int64_t bound : {std::int64_t{1'000}, std::int64_t{1}}) {
        std::optional<std::string> text_hits;
        auto indexed = build_indexed_fts_statement(**guard, c.query, args, bound, &text_hits);
        ASSERT_TRUE(indexed.has_value());
        // Two layers are unpacked here: the outer one reports a database error, the inner one is
        // empty when the builder declines to sort from candidates.
        if (*indexed) {
          auto items = history::read_items(**guard, store_.repository().images_dir(), (*indexed)->sql,
                                           (*indexed)->params);
          ASSERT_TRUE(items.has_value());
          EXPECT_EQ(test_support::SearchStore::ids(*items), defined) << "bound " << bound;
        } else if (!sort_search_words(split_search_words(c.query)).indexed.empty()) {
          // With at least one word long enough for the index, declining is allowed at the bound of
          // 1 alone. Searches of short words never reach this check, since they have nothing to
          // look up.
          EXPECT_EQ(bound, 1) << "a bound of 1000 holds every candidate here";
        }
        // The walk over the full-text hits gathered once, for two or more
        // words all long enough for the index.
        const SearchWords sorted = sort_search_words(split_search_words(c.query));
        // The gathered hits are handed back exactly when the builder declined, at least two words
        // are indexable and no word is short. "invoice 05" has a short word, so it must leave them
        // unset at either bound.
        EXPECT_EQ(text_hits.has_value(), !*indexed && sorted.indexed.size() >= 2 && sorted.short_words.empty());
        if (text_hits) {
          const SqlStatement walk = build_fts_statement_over_text_hits(c.query, *text_hits, args);
          auto items = history::read_items(**guard, store_.repository().images_dir(), walk.sql, walk.params);
          ASSERT_TRUE(items.has_value());
          EXPECT_EQ(test_support::SearchStore::ids(*items), defined) << "bound " << bound;
        }
      }
      // The walk with the side fields tested only on the side hits: on every
      // id, and (for long words beside short ones, at small bounds, with no
      // cap on the walk) on the side hits gathered.
      const SqlStatement over_all = build_fts_statement_over_side_hits(c.query, every_id, args);
      auto walked = history::read_items(**guard, store_.repository().images_dir(), over_all.sql, over_all.params);
      ASSERT_TRUE(walked.has_value());
      EXPECT_EQ(test_support::SearchStore::ids(*walked), defined);
      // Several small bounds are tried because the walk is an option the builder may refuse. The
      // largest possible integer as the last argument removes the cap on its length, leaving the
      // other conditions to decide.
      for (const std::int64_t bound : {1, 2, 4}) {
        auto short_walk = build_short_word_walk(**guard, c.query, args, bound, newest,
                                                std::numeric_limits<std::int64_t>::max());
        ASSERT_TRUE(short_walk.has_value());
        if (!*short_walk) continue;
        ++short_walks;
        auto items = history::read_items(**guard, store_.repository().images_dir(), (*short_walk)->sql,
                                         (*short_walk)->params);
        ASSERT_TRUE(items.has_value());
        EXPECT_EQ(test_support::SearchStore::ids(*items), defined) << "bound " << bound;
      }
      // The walk of the list's order, forced, and as the estimate takes it
      // with no cap on its length.
      if (display_walk_applies(args) && !sort_search_words(split_search_words(c.query)).indexed.empty()) {
        const SqlStatement forced = build_display_walk_statement(c.query, args);
        auto items = history::read_items(**guard, store_.repository().images_dir(), forced.sql, forced.params);
        ASSERT_TRUE(items.has_value()) << items.error().debug_string();
        EXPECT_EQ(test_support::SearchStore::ids(*items), defined) << "the walk forced";
        ++display_walks;
        // Here the builder decides for itself whether the walk pays. That decision rests on a
        // sample of the newest hits, and the history is too small to fill it, so it must decline
        // even with no cap on length.
        auto chosen = build_display_walk(**guard, c.query, args, newest, std::numeric_limits<std::int64_t>::max());
        ASSERT_TRUE(chosen.has_value());
        EXPECT_FALSE(chosen->has_value()) << "a sample of newest hits this small history cannot fill";
      }
      // The entry point that chooses among the strategies itself. Whatever it picks, the answer
      // must be the one the shell gave.
      auto answered = query_history_items_with_indexed_fts(**guard, store_.repository().images_dir(), c.query, args);
      ASSERT_TRUE(answered.has_value());
      EXPECT_EQ(test_support::SearchStore::ids(*answered), defined);
    }
  }
  EXPECT_GE(short_walks, 2) << "the cases of a long word and a short one walk at small bounds";
  // A lower limit on the number of cases, so that a change which stops the walk from applying
  // fails here instead of silently skipping its checks.
  EXPECT_GE(display_walks, 12) << "most cases of partial walk the list's order too";
}

TEST_F(SearchStatementsCli, TwoWordsStayOnTheCandidatesWhenOnlyTheirCommonSideHitsAreFew) {
  // "north" is in four labels and "ledger" in four file names, one item
  // has both, and two texts hold both words: the text hits and either
  // word's side hits are six, over a bound of four; with the items that
  // have both they are three.
  ItemSpec office;
  // One spec is reused for four items: key and label stay the same, while content and time are
  // rewritten in each round. None of the contents holds "north" or "ledger".
  office.source_app_key = "north";
  office.source_app_label = "North Office";
  std::int64_t both = 0;
  for (int i = 0; i < 4; ++i) {
    office.content = fmt::format("office note {}", i);
    office.last_copied_at = fmt::format("2025-11-{:02}T00:00:00.000Z", i + 1);
    const auto labelled = store_.add(office);
    ItemSpec files;
    files.content = fmt::format("/srv/books/{}", i);
    files.kind = "file";
    files.last_copied_at = fmt::format("2025-10-{:02}T00:00:00.000Z", i + 1);
    if (i == 0) both = labelled;
    // In the first round the file name goes to the labelled item, which makes it the one item with
    // both words in side fields. In the other three rounds it goes to a new file item, so seven
    // items are created and each word still has four side hits.
    store_.add_file(i == 0 ? labelled : store_.add(files), fmt::format("ledger-{}.csv", i));
  }
  // These two hold both words in their text, in opposite orders, so the index finds them whatever
  // the order. They are older than the labelled items and come last in the result.
  const auto first = store_.add(test_support::item_spec("north ledger in a text", "text", "2025-09-02T00:00:00.000Z"));
  const auto second = store_.add(test_support::item_spec("ledger of the north", "text", "2025-09-01T00:00:00.000Z"));

  HistoryFilterArgs args;
  args.limit = 100;
  args.include_local_ai = true;
  const auto defined = cli_ids(store_.database_path(), build_fts_statement("north ledger", args));
  // The expected ids are written out, so the shell's answer is itself checked. Nothing is pinned,
  // and the order is by time: 2025-11-01, then 2025-09-02, then 2025-09-01.
  EXPECT_EQ(defined, (std::vector<std::int64_t>{both, first, second}));
  auto guard = store_.repository().lock();
  ASSERT_TRUE(guard.has_value());
  // Above the bound of 2 each word's side hits are too many to gather.
  const struct {
    // With a bound of 4 each word's four side hits can still be gathered, and the two text hits
    // plus the one common item make three candidates. With a bound of 2 the builder has to
    // decline.
    std::int64_t bound;
    bool sorted;
  } bounds[] = {{4, true}, {2, false}};
  for (const auto& [bound, sorted] : bounds) {
    SCOPED_TRACE(bound);
    auto indexed = build_indexed_fts_statement(**guard, "north ledger", args, bound);
    ASSERT_TRUE(indexed.has_value());
    // Checked with ASSERT because the code below reads the statement out of the optional, which
    // must not happen when it is empty.
    ASSERT_EQ(indexed->has_value(), sorted);
    if (!sorted) continue;
    auto items = history::read_items(**guard, store_.repository().images_dir(), (*indexed)->sql, (*indexed)->params);
    ASSERT_TRUE(items.has_value());
    EXPECT_EQ(test_support::SearchStore::ids(*items), defined);
  }
}

}  // namespace
}  // namespace marlovent::search
