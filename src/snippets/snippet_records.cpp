/*
 * Turns snippets and their variables into JSON and reads them back from JSON and SQLite rows. A
 * variable list lives in one text column: write_snippet_variables_json builds the text, and
 * map_snippet_row hands it to parse_snippet_variables_json, which decodes its elements one by one.
 * The decoder explains a refusal in a message, while the column parser drops that message and
 * gives an empty list. map_snippet_trigger_conflict serves the write side and tells a taken
 * trigger from other database errors.
 */
#include "snippets/snippet_records.h"

#include <sqlite3.h>

#include "core/utf8.h"
#include "history/store_queries.h"
#include "rescue/record_fields.h"

namespace marlovent::snippets {

namespace {

constexpr std::string_view kVariableRecord = "SnippetVariable";

// Out of line: GCC 12 misreads the inlined concatenations as overflows.
[[gnu::noinline]] std::string record_error(std::string_view detail) {
  // The detail is joined on without a space, so callers start it with their own punctuation, as in
  // ": missing field `name`".
  std::string out("struct SnippetVariable");
  out.append(detail);
  return out;
}

core::Expected<std::optional<std::string>, std::string> read_default(const core::Json& value) {
  // Null means no default; an empty string is kept as a default of its own.
  if (value.is_null()) return std::optional<std::string>{};
  if (!value.is_string()) {
    return std::unexpected(rescue::field_error(kVariableRecord, "defaultValue", "a string or null", value));
  }
  return std::optional<std::string>(value.get<std::string>());
}

core::Expected<std::string, std::string> read_name(const core::Json& value) {
  if (!value.is_string()) {
    return std::unexpected(rescue::field_error(kVariableRecord, "name", "a string", value));
  }
  return value.get<std::string>();
}

}  // namespace

core::Json to_json_value(const SnippetVariable& variable) { return core::encode_record(variable); }

core::Json to_json_value(const Snippet& s) { return core::encode_record(s); }

core::Expected<SnippetVariable, std::string> decode_snippet_variable(const core::Json& value) {
  SnippetVariable variable;
  if (value.is_object()) {
    const auto name = value.find("name");
    // The object form must have a name but may leave out defaultValue, which then stays unset.
    // Other keys are ignored.
    if (name == value.end()) return std::unexpected(record_error(": missing field `name`"));
    auto read = read_name(*name);
    if (!read) return std::unexpected(read.error());
    variable.name = std::move(*read);
    if (const auto found = value.find("defaultValue"); found != value.end()) {
      auto default_value = read_default(*found);
      if (!default_value) return std::unexpected(default_value.error());
      variable.default_value = std::move(*default_value);
    }
    return variable;
  }
  if (value.is_array()) {
    // The pair form has no optional part: ["city", null] is a variable without a default, but
    // ["city"] is refused with "found 1".
    if (value.size() != 2) {
      return std::unexpected(record_error(": expected an array of 2 elements, found " + std::to_string(value.size())));
    }
    auto read = read_name(value[0]);
    if (!read) return std::unexpected(read.error());
    auto default_value = read_default(value[1]);
    if (!default_value) return std::unexpected(default_value.error());
    return SnippetVariable{std::move(*read), std::move(*default_value)};
  }
  return std::unexpected(std::string("expected ") + record_error(", found " + core::found_word(value)));
}

std::string write_snippet_variables_json(const std::vector<SnippetVariable>& variables) {
  core::Json array = core::Json::array();
  for (const auto& variable : variables) array.push_back(to_json_value(variable));
  return core::dump_json(array);
}

std::vector<SnippetVariable> parse_snippet_variables_json(std::string_view text) {
  // Only the JSON white space may follow the array.
  auto parsed = core::parse_json(text);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<SnippetVariable> variables;
  for (const auto& element : *parsed) {
    auto variable = decode_snippet_variable(element);
    // One bad element discards the good ones before it too, so callers get the full list or
    // nothing.
    if (!variable) return {};
    variables.push_back(std::move(*variable));
  }
  return variables;
}

storage::SqliteResult<Snippet> map_snippet_row(const storage::Statement& row) {
  Snippet s;
  std::string variables_json;
  history::RowReader reader;
  // The numbers are positions in SNIPPET_COLUMNS, so a column added or moved there needs the same
  // change here. Failure is tested once, after the whole chain.
  reader.take(row.get_int64(0), s.id)
      .take(row.get_text(1), s.title)
      .take(row.get_text(2), s.content)
      .take(row.get_optional_text(3), s.trigger)
      .take(row.get_optional_text(4), s.trigger_normalized)
      .take(row.get_text(5), s.trigger_kind)
      .take(row.get_bool(6), s.enabled)
      .take(row.get_optional_text(7), s.category)
      .take(row.get_text(8), variables_json)
      .take(row.get_optional_int64(9), s.source_history_item_id)
      .take(row.get_optional_text(10), s.source_content_hash)
      .take(row.get_bool(11), s.ai_generated)
      .take(row.get_bool(12), s.trigger_auto_generated)
      .take(row.get_optional_text(13), s.description)
      .take(row.get_text(14), s.created_at)
      .take(row.get_text(15), s.updated_at)
      .take(row.get_optional_text(16), s.last_used_at)
      .take(row.get_int64(17), s.use_count);
  if (reader.failure()) return std::unexpected(std::move(*reader.failure()));
  // Text that does not decode leaves the variables empty; the row itself still loads.
  s.variables = parse_snippet_variables_json(variables_json);
  return s;
}

storage::ClipboardRepositoryError map_snippet_trigger_conflict(storage::SqliteError error) {
  // The primary code covers all kinds of constraint, so the message has to tell which one failed.
  // It may name either the column or the index. A content_hash clash matches neither and goes out
  // as a database error.
  if (error.primary_code() == SQLITE_CONSTRAINT &&
      (error.message.find("snippets.trigger_normalized") != std::string::npos ||
       error.message.find("idx_snippets_trigger_normalized_unique") != std::string::npos)) {
    return storage::ClipboardRepositoryError::duplicate_snippet_trigger();
  }
  return storage::ClipboardRepositoryError::database(std::move(error));
}

}  // namespace marlovent::snippets
