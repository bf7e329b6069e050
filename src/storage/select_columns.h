#pragma once

// The place a row reader reads a column from, taken from the SELECT text
// that asks for it, so that the list of columns is written once: reordering
// it moves every read along, and a column the list lacks (or names twice)
// does not build.
//
//   inline constexpr std::string_view GROUP_SELECT = "SELECT g.id, g.app_key, COUNT(v.id) AS version_count FROM ...";
//   constexpr storage::SelectColumns kGroup(GROUP_SELECT);
//   row.get_int64(kGroup["version_count"]);
//
// A column is named by its whole text ("g.id"), its alias ("version_count")
// or, for a plain column, its name without the table ("app_key"). The text
// may be the column list alone ("id, content, ..."), without SELECT and FROM.

#include <array>
#include <cstddef>
#include <string_view>

namespace marlovent::storage {

namespace detail {

// Not constexpr: reaching it while the compiler works out a column stops the build.
void column_not_in_select_list();
void column_named_twice_in_select_list();

constexpr std::string_view trim_sql(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

constexpr bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

constexpr bool is_plain_name(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!is_word_char(c) && c != '.') return false;
  }
  return true;
}

// Whether `column` (one entry of the list) answers to `name`.
constexpr bool column_answers_to(std::string_view column, std::string_view name) {
  if (column == name) return true;
  if (const auto as = column.rfind(" AS "); as != std::string_view::npos) return trim_sql(column.substr(as + 4)) == name;
  if (is_plain_name(column)) {
    if (const auto dot = column.rfind('.'); dot != std::string_view::npos) return column.substr(dot + 1) == name;
  }
  return false;
}

// The column list of `sql`: after a leading SELECT, up to the first FROM
// outside brackets and quotes (or the end).
constexpr std::string_view select_list(std::string_view sql) {
  sql = trim_sql(sql);
  if (sql.starts_with("SELECT ")) sql.remove_prefix(7);
  int depth = 0;
  char quote = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (depth == 0 && sql.substr(i).starts_with(" FROM ")) {
      return sql.substr(0, i);
    }
  }
  return sql;
}

}  // namespace detail

class SelectColumns {
 public:
  constexpr explicit SelectColumns(std::string_view sql) : list_(detail::select_list(sql)) {}

  // The 0-based index `name` is read at.
  consteval int operator[](std::string_view name) const {
    int found = -1;
    each([&](int index, std::string_view column) {
      if (!detail::column_answers_to(column, name)) return;
      if (found >= 0) detail::column_named_twice_in_select_list();
      found = index;
    });
    if (found < 0) detail::column_not_in_select_list();
    return found;
  }

  // How many columns the list has: where columns added after it start.
  constexpr int size() const {
    int count = 0;
    each([&](int, std::string_view) { ++count; });
    return count;
  }

 private:
  // Calls `visit(index, column)` for each column, split at the commas
  // outside brackets and quotes.
  template <class Visit>
  constexpr void each(Visit visit) const {
    int index = 0;
    int depth = 0;
    char quote = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= list_.size(); ++i) {
      const char c = i < list_.size() ? list_[i] : ',';
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        --depth;
      } else if (c == ',' && depth == 0) {
        visit(index++, detail::trim_sql(list_.substr(start, i - start)));
        start = i + 1;
      }
    }
  }

  std::string_view list_;
};

}  // namespace marlovent::storage
