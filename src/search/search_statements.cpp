/*
 * Assembles the SQL for listing and searching clipboard items, together with the values for its
 * placeholders. Each builder writes a SELECT with its own search condition, if it has one, and
 * then hands the statement to append_filters_order_page for the shared filters, sort order and
 * page. Placeholders are matched by position alone, so values must be appended in the order in
 * which their question marks appear in the finished text. Finished statements go through
 * run_search_statement, which logs the plan and reads the items.
 */
#include "search/search_statements.h"

#include <array>
#include <span>

#include <fmt/format.h>

#include "core/utf8.h"
#include "search/query_plan.h"
#include "core/unicode_tables.h"

namespace marlovent::search {
namespace {

struct CategoryPatterns {
  HistoryAiCategoryFilter category;
  std::span<const std::string_view> patterns;
};

constexpr std::string_view kCode[] = {"%code%", "%コード%"};
constexpr std::string_view kError[] = {"%error%", "%exception%", "%stack%", "%エラー%"};
constexpr std::string_view kUrl[] = {"%url%", "%link%", "%リンク%"};
constexpr std::string_view kCommand[] = {"%command%", "%cmd%", "%コマンド%"};
constexpr std::string_view kJson[] = {"%json%", "%data%", "%データ%"};
constexpr std::string_view kPrompt[] = {"%prompt%", "%プロンプト%"};
constexpr std::string_view kReply[] = {"%reply%", "%response%", "%返信%", "%返信文%"};
constexpr std::string_view kInvoice[] = {"%invoice%", "%order%", "%請求%", "%注文%"};
constexpr std::string_view kContact[] = {"%contact%", "%address%", "%住所%", "%連絡先%"};
constexpr std::string_view kMemo[] = {"%memo%", "%note%", "%メモ%"};

// The groups are not exclusive: a label such as "error code" is found under both Code and Error. A
// category that reaches build_ai_category_filter as an ordinary one needs a row here, because
// without patterns its clause would be empty and "AND ()" is not valid SQL.
constexpr std::array<CategoryPatterns, 10> kCategories = {{
    {HistoryAiCategoryFilter::Code, kCode},
    {HistoryAiCategoryFilter::Error, kError},
    {HistoryAiCategoryFilter::Url, kUrl},
    {HistoryAiCategoryFilter::Command, kCommand},
    {HistoryAiCategoryFilter::Json, kJson},
    {HistoryAiCategoryFilter::Prompt, kPrompt},
    {HistoryAiCategoryFilter::Reply, kReply},
    {HistoryAiCategoryFilter::Invoice, kInvoice},
    {HistoryAiCategoryFilter::Contact, kContact},
    {HistoryAiCategoryFilter::Memo, kMemo},
}};

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

void append_params(std::vector<SqlValue>& to, std::vector<SqlValue> from) {
  for (auto& value : from) to.push_back(std::move(value));
}

}  // namespace

// The plan is logged from the same text and values that read_items then runs, so the logged plan
// describes this very query. Nothing from the logging step feeds into the result.
ItemsResult run_search_statement(storage::Connection& connection, const std::filesystem::path& images_dir,
                                 std::string_view operation, const SqlStatement& statement) {
  sqlite_query_plan(connection, operation, statement.sql, statement.params);
  return history::read_items(connection, images_dir, statement.sql, statement.params);
}

// The lead is written only when there is a condition to follow it. For images that are pinned, the
// listing gets " WHERE clipboard_items.item_kind = 'image' AND clipboard_items.pinned_at IS NOT
// NULL"; with no filter set it gets nothing, where a bare WHERE would not parse.
void append_history_filters(SqlStatement& statement, std::string_view alias, std::string_view conditions_lead,
                            const HistoryFilterArgs& args) {
  std::vector<std::string> conditions = build_history_filters(alias, args.kind, args.pinned_only, args.date_cutoff);
  // The date value goes in before the category patterns because the date condition stands before
  // the category condition in the joined text.
  append_params(statement.params, optional_text_param(args.date_cutoff));
  build_ai_category_filter(conditions, statement.params, alias, args.ai_category);
  if (!conditions.empty()) {
    statement.sql += conditions_lead;
    statement.sql += join(conditions, " AND ");
  }
}

// The order of the steps is the order of the placeholders: date, category patterns, preferred app,
// limit, offset. Values of the search condition must already be in the list when this is called. A
// limit of 0, the default, yields no rows.
void append_filters_order_page(SqlStatement& statement, std::string_view alias, std::string_view conditions_lead,
                               const HistoryFilterArgs& args) {
  append_history_filters(statement, alias, conditions_lead, args);
  build_history_order_by(statement.sql, alias, args.preferred_app, statement.params);
  statement.sql += " LIMIT ? OFFSET ?";
  statement.params.emplace_back(static_cast<std::int64_t>(args.limit));
  statement.params.emplace_back(static_cast<std::int64_t>(args.offset));
}

std::vector<std::string> build_history_filters(std::string_view alias, HistoryKindFilter kind, bool pinned_only,
                                               const std::optional<std::string>& date_cutoff) {
  std::vector<std::string> conditions;
  switch (kind) {
    case HistoryKindFilter::Text:
      conditions.push_back(fmt::format("{}.item_kind IN ('text', 'rich_text')", alias));
      break;
    case HistoryKindFilter::Image:
      conditions.push_back(fmt::format("{}.item_kind = 'image'", alias));
      break;
    case HistoryKindFilter::File:
      conditions.push_back(fmt::format("{}.item_kind = 'file'", alias));
      break;
    case HistoryKindFilter::All:
      break;
  }
  if (pinned_only) conditions.push_back(fmt::format("{}.pinned_at IS NOT NULL", alias));
  // This is the one condition here with a placeholder, and build_ai_category_filter adds its own
  // later, so the date value is the first of the filter values.
  if (date_cutoff) conditions.push_back(fmt::format("{}.last_copied_at >= ?", alias));
  return conditions;
}

std::vector<SqlValue> optional_text_param(const std::optional<std::string>& date_cutoff) {
  std::vector<SqlValue> params;
  if (date_cutoff) params.emplace_back(*date_cutoff);
  return params;
}

std::vector<std::string_view> ai_category_patterns(HistoryAiCategoryFilter category) {
  std::vector<std::string_view> patterns;
  for (const auto& entry : kCategories) {
    // Other takes the patterns of every row, since it is defined as a label that matches none of
    // them. The returned views point into the constant arrays above and stay valid after the call.
    if (category == HistoryAiCategoryFilter::Other || entry.category == category) {
      patterns.insert(patterns.end(), entry.patterns.begin(), entry.patterns.end());
    }
  }
  return patterns;
}

std::string build_ai_label_like_clause(std::size_t count) {
  // COALESCE turns a missing label into '', so each test gives true or false instead of NULL, also
  // under the NOT that Other puts around it. LOWER changes only ASCII letters by default, which is
  // enough for patterns that are lower case or have no case. A count of 2 gives two such tests
  // joined by OR.
  std::vector<std::string> terms(count, "LOWER(COALESCE(cache.label, '')) LIKE +?");
  return join(terms, " OR ");
}

void build_ai_category_filter(std::vector<std::string>& conditions, std::vector<SqlValue>& params,
                              std::string_view alias, HistoryAiCategoryFilter category) {
  if (category == HistoryAiCategoryFilter::All) return;
  // Matching the content hash as well as the id means that an analysis made for earlier content of
  // the item does not count. Such an item is treated as having no analysis.
  const std::string base = fmt::format(
      "SELECT 1 FROM local_ai_analysis_cache cache WHERE cache.item_id = {0}.id AND cache.content_hash = "
      "{0}.content_hash AND cache.status = 'completed'",
      alias);
  // Unclassified means no completed analysis at all and needs no values. An item whose completed
  // analysis has an empty label is not found here but under Other.
  if (category == HistoryAiCategoryFilter::Unclassified) {
    conditions.push_back("NOT EXISTS (" + base + ")");
    return;
  }
  const auto patterns = ai_category_patterns(category);
  const std::string clause = build_ai_label_like_clause(patterns.size());
  if (category == HistoryAiCategoryFilter::Other) {
    // The inner parentheses keep the OR tests together, because AND binds more tightly and would
    // otherwise tie the id, hash and status tests to the first of them only.
    conditions.push_back("EXISTS (" + base + " AND (cache.label IS NULL OR TRIM(cache.label) = '' OR NOT (" + clause +
                         ")))");
  } else {
    conditions.push_back("EXISTS (" + base + " AND (" + clause + "))");
  }
  // One value for each "+?" in the clause, in the same order. The branches that return early have
  // no placeholders and so must not reach this line.
  for (const auto pattern : patterns) params.emplace_back(std::string(pattern));
}

void build_history_order_by(std::string& statement, std::string_view alias,
                            const std::optional<std::string>& preferred_app, std::vector<SqlValue>& params) {
  // SQLite sorts NULL below every other value, so descending order puts unpinned items after the
  // pinned ones, and the latest pin comes first.
  statement += fmt::format(" ORDER BY {}.pinned_at DESC, ", alias);
  if (preferred_app) {
    // The preferred app only ranks items with an equal pinned_at, which in practice means it
    // orders the unpinned ones and leaves pins above them. An item without an app key falls to the
    // ELSE branch and gets 1.
    statement += fmt::format("CASE WHEN {}.source_app_key = ? THEN 0 ELSE 1 END, ", alias);
    params.emplace_back(*preferred_app);
  }
  // The id settles ties between items copied at the same time. Without it their order could differ
  // between two queries, and a page could repeat or miss an item.
  statement += fmt::format("{0}.last_copied_at DESC, {0}.id DESC", alias);
}

std::string escape_like_pattern(std::string_view text) {
  std::string out = "%";
  out.reserve(text.size() + 4);
  for (const char c : text) {
    // For example, 50%_a becomes %50\%\_a%. Going byte by byte is enough for UTF-8, because these
    // three ASCII values never occur inside a longer character. An empty text gives "%%", which
    // matches any value that is not NULL.
    if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('%');
  return out;
}

std::vector<std::string> split_search_words(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t cp = core::next_code_point(text, pos);
    if (core::is_unicode_whitespace(cp)) {
      if (!current.empty()) words.push_back(std::move(current));
      current.clear();
    } else {
      // The original bytes are copied, not the decoded character, so a word is an exact piece of
      // the text and keeps its case.
      current.append(text.substr(start, pos - start));
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

std::string normalize_search_text(std::string_view text) {
  // Splitting and joining again does the white-space work: "  Foo", a tab, a line break and "Bar "
  // become "foo bar". A text of white space alone becomes empty.
  return core::unicode_lowercase(join(split_search_words(text), " "));
}

std::string sql_normalized_text_expr(std::string_view expression) {
  // Tabs and line breaks become spaces first, so that the passes below also shrink mixed runs: a
  // CR LF pair turns into two spaces and then one. TRIM comes last and removes spaces only, so it
  // relies on this too. The expression is pasted in as SQL and must come from code, not from the
  // user.
  std::string out = fmt::format("REPLACE(REPLACE(REPLACE({}, char(13), ' '), char(10), ' '), char(9), ' ')", expression);
  // Each pass halves a run of spaces, so six passes bring runs of up to 64
  // down to one.
  for (int pass = 0; pass < 6; ++pass) out = "REPLACE(" + out + ", '  ', ' ')";
  return "LOWER(TRIM(" + out + "))";
}

std::string fts_match_expression(const std::vector<std::string>& words) {
  std::vector<std::string> quoted;
  quoted.reserve(words.size());
  for (const auto& word : words) {
    // Inside quotes, words such as OR and signs such as * or - are searched as text instead of
    // acting as query operators. The words say"hi and OR give "say""hi" AND "OR". An empty list
    // gives an empty expression, so fts_text_condition calls this only when there are indexed
    // words.
    std::string q = "\"";
    for (const char c : word) {
      if (c == '"') q.push_back('"');
      q.push_back(c);
    }
    q.push_back('"');
    quoted.push_back(std::move(q));
  }
  return join(quoted, " AND ");
}

SqlStatement build_listing_statement(const HistoryFilterArgs& args) {
  SqlStatement statement;
  statement.sql = "SELECT " + history::history_row_columns("", args.include_local_ai) + " FROM clipboard_items";
  append_filters_order_page(statement, "clipboard_items", " WHERE ", args);
  return statement;
}

// A word counts as found when the app label, a file name, or the label, summary or keywords of a
// completed analysis of the current content holds it. The outer parentheses let callers join
// several of these with AND.
std::string fts_side_condition() {
  return "(ci.source_app_label LIKE +? ESCAPE '\\' OR EXISTS (SELECT 1 FROM clipboard_file_items search_files WHERE "
         "search_files.clipboard_item_id = ci.id AND search_files.file_name LIKE +? ESCAPE '\\' ) OR EXISTS (SELECT 1 "
         "FROM local_ai_analysis_cache search_ai WHERE search_ai.item_id = ci.id AND search_ai.content_hash = "
         "ci.content_hash AND search_ai.status = 'completed' AND ( search_ai.label LIKE +? ESCAPE '\\' OR "
         "search_ai.summary LIKE +? ESCAPE '\\' OR search_ai.keywords_json LIKE +? ESCAPE '\\' ) ) )";
}

SearchWords sort_search_words(const std::vector<std::string>& words) {
  SearchWords sorted;
  for (const auto& word : words) {
    (core::char_count(word) >= FTS_MIN_WORD_CHARS ? sorted.indexed : sorted.short_words).push_back(word);
  }
  return sorted;
}

// The single MATCH value comes first and then one pattern for each short word, as in the text. At
// least one word is needed, because two empty lists would give "()", which is not valid SQL.
std::string fts_text_condition(const SearchWords& words, std::vector<SqlValue>& params) {
  std::vector<std::string> tests;
  if (!words.indexed.empty()) {
    tests.emplace_back("ci.id IN (SELECT rowid FROM clipboard_search_fts WHERE clipboard_search_fts MATCH ?)");
    params.emplace_back(fts_match_expression(words.indexed));
  }
  // The text the index holds, for the kinds it holds: a short word is looked
  // for in what the index would have found it in.
  for (const auto& word : words.short_words) {
    // For any other kind, or an image with no recognised text, the CASE is NULL and so is the
    // LIKE, which leaves the item out.
    tests.emplace_back(
        "(CASE WHEN ci.item_kind IN ('text', 'rich_text', 'file') THEN ci.content WHEN ci.item_kind = 'image' THEN "
        "ci.ocr_text END) LIKE +? ESCAPE '\\'");
    params.emplace_back(escape_like_pattern(word));
  }
  return "(" + join(tests, " AND ") + ")";
}

std::string fts_side_conditions(const std::vector<std::string>& words, std::vector<SqlValue>& params) {
  std::vector<std::string> side_clauses;
  for (const auto& word : words) {
    side_clauses.emplace_back(fts_side_condition());
    const std::string pattern = escape_like_pattern(word);
    // The same pattern fills all five placeholders of one word before the next word begins. Two
    // words add ten values.
    for (int i = 0; i < FTS_SIDE_PARAMS; ++i) params.emplace_back(pattern);
  }
  return join(side_clauses, " AND ");
}

std::string fts_condition(const std::vector<std::string>& words, std::vector<SqlValue>& params) {
  // The text part is built in a statement of its own because C++ does not fix which operand of +
  // is evaluated first. In one expression the side patterns could be appended before the text
  // values. For "ab code" the list is the MATCH value, the pattern for ab, then ten side patterns.
  std::string sql = "(" + fts_text_condition(sort_search_words(words), params) + " OR (";
  // One side of the OR must hold every word by itself. With foo only in the content and bar only
  // in a file name, "foo bar" does not match here, while build_like_statement with split words
  // finds it.
  return sql + fts_side_conditions(words, params) + "))";
}

SqlStatement build_fts_statement(std::string_view search_text, const HistoryFilterArgs& args) {
  SqlStatement statement;
  statement.sql = "SELECT " + history::history_row_columns("ci", args.include_local_ai) +
                  " FROM clipboard_items ci WHERE " + fts_condition(split_search_words(search_text), statement.params);
  append_filters_order_page(statement, "ci", " AND ", args);
  return statement;
}

SqlStatement build_fts_statement_over_text_hits(std::string_view search_text, std::string text_hits,
                                                const HistoryFilterArgs& args) {
  SqlStatement statement;
  // The ids go in before the side patterns because json_each(?) stands first in the text. They are
  // accepted without another test, so the array must hold exactly the items that meet the text
  // condition. With "[]" the side fields alone decide.
  statement.params.emplace_back(std::move(text_hits));
  statement.sql = "SELECT " + history::history_row_columns("ci", args.include_local_ai) +
                  " FROM clipboard_items ci WHERE (ci.id IN (SELECT value FROM json_each(?)) OR (" +
                  fts_side_conditions(split_search_words(search_text), statement.params) + "))";
  append_filters_order_page(statement, "ci", " AND ", args);
  return statement;
}

SqlStatement build_fts_statement_over_side_hits(std::string_view search_text, std::string side_hits,
                                                const HistoryFilterArgs& args) {
  const std::vector<std::string> words = split_search_words(search_text);
  SqlStatement statement;
  statement.sql = "SELECT " + history::history_row_columns("ci", args.include_local_ai) +
                  " FROM clipboard_items ci WHERE (" + fts_text_condition(sort_search_words(words), statement.params);
  // This value belongs between the text values, which the line above has just appended, and the
  // side patterns that the next statement appends. The side fields are still tested for these ids,
  // so an extra id does no harm, but an item missing from the array can match by its text only.
  statement.params.emplace_back(std::move(side_hits));
  // The plus keeps the id test off the primary key: as a lookup by id it
  // would turn the OR into two sets of rows to be sorted whole, where the
  // walk stops at the page.
  statement.sql += " OR (+ci.id IN (SELECT value FROM json_each(?)) AND " +
                   fts_side_conditions(words, statement.params) + "))";
  append_filters_order_page(statement, "ci", " AND ", args);
  return statement;
}

// Each term may be found in a different field, as every term has its own group of OR tests.
// Without splitting, the whole text with its spaces is one term. With splitting, the text must
// hold at least one word, or nothing would stand between WHERE and the filters.
SqlStatement build_like_statement(std::string_view search_text, bool split_words, const HistoryFilterArgs& args) {
  const std::vector<std::string> terms =
      split_words ? split_search_words(search_text) : std::vector<std::string>{std::string(search_text)};
  SqlStatement statement;
  statement.sql = "SELECT " + history::history_row_columns("", args.include_local_ai) + " FROM clipboard_items WHERE ";
  std::vector<std::string> clauses;
  for (const auto& term : terms) {
    clauses.emplace_back(
        "(content LIKE +? ESCAPE '\\' OR (item_kind = 'image' AND ocr_text LIKE +? ESCAPE '\\') OR source_app_label "
        "LIKE +? ESCAPE '\\' OR EXISTS (SELECT 1 FROM clipboard_file_items search_files WHERE "
        "search_files.clipboard_item_id = clipboard_items.id AND search_files.file_name LIKE +? ESCAPE '\\') OR "
        "EXISTS (SELECT 1 FROM local_ai_analysis_cache search_ai WHERE search_ai.item_id = clipboard_items.id AND "
        "search_ai.content_hash = clipboard_items.content_hash AND search_ai.status = 'completed' AND "
        "(search_ai.label LIKE +? ESCAPE '\\' OR search_ai.summary LIKE +? ESCAPE '\\' OR search_ai.keywords_json "
        "LIKE +? ESCAPE '\\')))");
    const std::string pattern = escape_like_pattern(term);
    // Seven placeholders per term: content, image text, app label, file name, and the label,
    // summary and keywords of the analysis.
    for (int i = 0; i < 7; ++i) statement.params.emplace_back(pattern);
  }
  statement.sql += join(clauses, " AND ");
  append_filters_order_page(statement, "clipboard_items", " AND ", args);
  return statement;
}

// An image is compared by its recognised text and every other kind by its content, always as a
// whole field and not as a part of it. The keywords are likewise compared as their entire JSON
// text. COALESCE turns missing fields into '', so an empty search text would equal them. The outer
// parentheses keep the filters that follow with " AND " from binding to the last OR branch alone.
std::string exact_match_condition() {
  const auto n = [](std::string_view expression) { return sql_normalized_text_expr(expression); };
  return "((clipboard_items.item_kind <> 'image' AND " + n("clipboard_items.content") +
         " = ?) OR (clipboard_items.item_kind = 'image' AND " + n("COALESCE(clipboard_items.ocr_text, '')") +
         " = ?) OR " + n("COALESCE(clipboard_items.source_app_label, '')") +
         " = ? OR EXISTS (SELECT 1 FROM clipboard_file_items search_files WHERE "
         "search_files.clipboard_item_id = clipboard_items.id AND " +
         n("COALESCE(search_files.file_name, '')") +
         " = ?) OR EXISTS (SELECT 1 FROM local_ai_analysis_cache search_ai WHERE search_ai.item_id = "
         "clipboard_items.id AND search_ai.content_hash = clipboard_items.content_hash AND search_ai.status = "
         "'completed' AND (" +
         n("COALESCE(search_ai.label, '')") + " = ? OR " + n("COALESCE(search_ai.summary, '')") + " = ? OR " +
         n("COALESCE(search_ai.keywords_json, '')") + " = ?)))";
}

SqlStatement build_exact_statement(std::string_view search_text, const HistoryFilterArgs& args) {
  SqlStatement statement;
  statement.sql = "SELECT " + history::history_row_columns("", args.include_local_ai) +
                  " FROM clipboard_items WHERE " + exact_match_condition();
  // Both sides of each comparison must be normalised alike: the fields in SQL by
  // sql_normalized_text_expr, the search text once here.
  const std::string normalized = normalize_search_text(search_text);
  for (int i = 0; i < EXACT_MATCH_PARAMS; ++i) statement.params.emplace_back(normalized);
  append_filters_order_page(statement, "clipboard_items", " AND ", args);
  return statement;
}

ItemsResult query_history_items_without_search(storage::Connection& connection,
                                               const std::filesystem::path& images_dir,
                                               const HistoryFilterArgs& args) {
  return run_search_statement(connection, images_dir, OPERATION_WITHOUT_SEARCH, build_listing_statement(args));
}

ItemsResult query_history_items_with_like(storage::Connection& connection, const std::filesystem::path& images_dir,
                                          std::string_view search_text, bool split_words,
                                          const HistoryFilterArgs& args) {
  // The operation name only labels the logged plan; the statement alone decides what is returned.
  return run_search_statement(connection, images_dir, OPERATION_WITH_LIKE,
                       build_like_statement(search_text, split_words, args));
}

}  // namespace marlovent::search
