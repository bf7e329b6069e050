#include "storage/fts_text_holds.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace marlovent::storage {
namespace {

struct Trigrams {
  fts5_tokenizer calls{};
  Fts5Tokenizer* tokenizer = nullptr;
  ~Trigrams() {
    if (tokenizer != nullptr) calls.xDelete(tokenizer);
  }
};

// The tokens of one text joined back into its folded text: each token is the
// three characters from one position on, so the first token and the last
// character of every later one spell it out. Two texts share a run of
// tokens exactly when the folded word lies in the folded text.
struct Folded {
  std::string text;
  bool first = true;
};

int add_token(void* context, int /*flags*/, const char* token, int length, int /*start*/, int /*end*/) {
  auto* folded = static_cast<Folded*>(context);
  if (length <= 0) return SQLITE_OK;
  if (folded->first) {
    folded->text.append(token, static_cast<std::size_t>(length));
    folded->first = false;
    return SQLITE_OK;
  }
  int last = length - 1;
  while (last > 0 && (static_cast<unsigned char>(token[last]) & 0xC0) == 0x80) --last;
  folded->text.append(token + last, static_cast<std::size_t>(length - last));
  return SQLITE_OK;
}

bool fold(const Trigrams& trigrams, int flags, const unsigned char* text, int bytes, std::string& out) {
  Folded folded;
  folded.text.reserve(static_cast<std::size_t>(bytes));
  const int rc = trigrams.calls.xTokenize(trigrams.tokenizer, &folded, flags, reinterpret_cast<const char*>(text),
                                          bytes, &add_token);
  out = std::move(folded.text);
  return rc == SQLITE_OK;
}

// The word folded once per statement, and whether its fold is all ASCII:
// then most texts are answered without folding them.
struct FoldedWord {
  std::string text;
  bool ascii = false;
};

void delete_folded_word(void* word) { delete static_cast<FoldedWord*>(word); }

// The code points outside ASCII that the tokenizer folds into ASCII: LATIN
// SMALL LETTER LONG S to s, KELVIN SIGN to k. No other one does.
bool folds_into_ascii(std::uint32_t code) { return code == 0x017F || code == 0x212A; }

// Whether the tokenizer reads such a code point in the text. It reads as
// FTS5's READ_UTF8 does: a lead byte takes every continuation byte that
// follows, however many, so an overlong form spells these too; what decodes
// below 0x80, to a surrogate or to U+FFFE/U+FFFF is read as U+FFFD. ASCII
// bytes are never taken, as no continuation byte is ASCII.
bool reads_code_point_folding_into_ascii(const unsigned char* text, std::size_t bytes) {
  for (std::size_t pos = 0; pos < bytes;) {
    std::uint32_t code = text[pos++];
    if (code < 0xC0) continue;
    code = code < 0xE0   ? code & 0x1F
           : code < 0xF0 ? code & 0x0F
           : code < 0xF8 ? code & 0x07
           : code < 0xFC ? code & 0x03
           : code < 0xFE ? code & 0x01
                         : 0;
    while (pos < bytes && (text[pos] & 0xC0) == 0x80) code = (code << 6) + (text[pos++] & 0x3F);
    if (folds_into_ascii(code)) return true;
  }
  return false;
}

// Whether the text may read as one of those code points, cheaply: the low
// twelve bits of what a sequence decodes to are its last two payloads
// (or the lead's and one payload), so U+017F ends in 0xBF after 0x85 or a
// lead of payload 5, and U+212A (beyond one payload's reach) in 0xAA after
// 0x84. Most texts hold neither pair.
bool may_read_code_point_folding_into_ascii(const unsigned char* text, std::size_t bytes) {
  const auto pair_after = [&](unsigned char last, auto before_ok) {
    for (std::size_t from = 1; from < bytes;) {
      const void* found = std::memchr(text + from, last, bytes - from);
      if (found == nullptr) return false;
      const auto at = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - text);
      if (before_ok(text[at - 1])) return true;
      from = at + 1;
    }
    return false;
  };
  return pair_after(0xBF, [](unsigned char b) { return b == 0x85 || b == 0xC5 || b == 0xE5 || b == 0xF5; }) ||
         pair_after(0xAA, [](unsigned char b) { return b == 0x84; });
}

// A case-blind search of an ASCII word (folded, so without capitals) in the
// text's bytes: each place where its first letter stands, in either case,
// is compared.
bool ascii_bytes_hold(const unsigned char* text, std::size_t bytes, const std::string& word) {
  const std::size_t length = word.size();
  if (length > bytes) return false;
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
  const auto first = static_cast<unsigned char>(word[0]);
  const unsigned char upper_first = first >= 'a' && first <= 'z' ? static_cast<unsigned char>(first - 32) : first;
  const std::size_t last_start = bytes - length;
  // The next place of each form of the first letter at or after `from`.
  const auto next = [&](unsigned char c, std::size_t from) {
    const void* at = std::memchr(text + from, c, last_start + 1 - from);
    return at == nullptr ? last_start + 1 : static_cast<std::size_t>(static_cast<const unsigned char*>(at) - text);
  };
  std::size_t at_lower = next(first, 0);
  std::size_t at_upper = upper_first == first ? last_start + 1 : next(upper_first, 0);
  while (at_lower <= last_start || at_upper <= last_start) {
    const std::size_t at = std::min(at_lower, at_upper);
    std::size_t k = 1;
    while (k < length && lower(text[at + k]) == static_cast<unsigned char>(word[k])) ++k;
    if (k == length) return true;
    if (at == at_lower) at_lower = at + 1 > last_start ? last_start + 1 : next(first, at + 1);
    if (at == at_upper) at_upper = at + 1 > last_start ? last_start + 1 : next(upper_first, at + 1);
  }
  return false;
}

void fts_text_holds(sqlite3_context* context, int /*argc*/, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_int(context, 0);
    return;
  }
  const auto& trigrams = *static_cast<const Trigrams*>(sqlite3_user_data(context));
  // The word is the same bound value on every row of a statement: folded once.
  auto* word = static_cast<FoldedWord*>(sqlite3_get_auxdata(context, 1));
  if (word == nullptr) {
    auto folded = std::make_unique<FoldedWord>();
    const unsigned char* raw = sqlite3_value_text(argv[1]);
    if (!fold(trigrams, FTS5_TOKENIZE_QUERY, raw, sqlite3_value_bytes(argv[1]), folded->text)) {
      sqlite3_result_error(context, "the word could not be tokenized", -1);
      return;
    }
    folded->ascii = std::all_of(folded->text.begin(), folded->text.end(),
                                [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    sqlite3_set_auxdata(context, 1, folded.release(), &delete_folded_word);
    // SQLite may free the value at once when it cannot keep it.
    word = static_cast<FoldedWord*>(sqlite3_get_auxdata(context, 1));
    if (word == nullptr) {
      sqlite3_result_error_nomem(context);
      return;
    }
  }
  // A word of fewer than three characters has no token, and the index finds
  // such a phrase nowhere.
  if (word->text.empty()) {
    sqlite3_result_int(context, 0);
    return;
  }
  const unsigned char* raw = sqlite3_value_text(argv[0]);
  if (raw == nullptr) {
    sqlite3_result_error_nomem(context);
    return;
  }
  const auto bytes = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
  if (word->ascii) {
    // The tokenizer stops at the first NUL. Before it, an ASCII byte is one
    // code point, and the tokenizer folds only A-Z among them; the fold of
    // any other code point is ASCII only for the two above. So without those
    // the word's folded bytes appear in the fold exactly where they appear,
    // case aside, in the text.
    const void* nul = std::memchr(raw, 0, bytes);
    const std::size_t read =
        nul == nullptr ? bytes : static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - raw);
    if (ascii_bytes_hold(raw, read, word->text)) {
      sqlite3_result_int(context, 1);
      return;
    }
    if (!may_read_code_point_folding_into_ascii(raw, read) || !reads_code_point_folding_into_ascii(raw, read)) {
      sqlite3_result_int(context, 0);
      return;
    }
  }
  std::string text;
  if (!fold(trigrams, FTS5_TOKENIZE_DOCUMENT, raw, static_cast<int>(bytes), text)) {
    sqlite3_result_error(context, "the text could not be tokenized", -1);
    return;
  }
  sqlite3_result_int(context, text.find(word->text) != std::string::npos ? 1 : 0);
}

void delete_trigrams(void* trigrams) { delete static_cast<Trigrams*>(trigrams); }

SqliteError error(int code, std::string message) { return SqliteError{code, std::move(message)}; }

}  // namespace

SqliteResult<void> define_fts_text_holds(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* query = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &query, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_pointer(query, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(query);
  }
  sqlite3_finalize(query);
  if (api == nullptr) return std::unexpected(error(SQLITE_ERROR, "SQLite has no full-text search"));
  auto trigrams = std::make_unique<Trigrams>();
  void* tokenizer_data = nullptr;
  rc = api->xFindTokenizer(api, "trigram", &tokenizer_data, &trigrams->calls);
  if (rc != SQLITE_OK) return std::unexpected(error(rc, "SQLite has no trigram tokenizer"));
  // As the index's table is declared: the tokenizer's defaults.
  rc = trigrams->calls.xCreate(tokenizer_data, nullptr, 0, &trigrams->tokenizer);
  if (rc != SQLITE_OK) return std::unexpected(error(rc, "the trigram tokenizer could not be created"));
  // On failure SQLite calls the destructor itself.
  rc = sqlite3_create_function_v2(db, FTS_TEXT_HOLDS.data(), 2,
                                  SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, trigrams.release(),
                                  &fts_text_holds, nullptr, nullptr, &delete_trigrams);
  if (rc != SQLITE_OK) return std::unexpected(error(rc, sqlite3_errmsg(db)));
  return {};
}

}  // namespace marlovent::storage
