#include "storage/fts_text_holds.h"

#include <climits>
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

void delete_folded_word(void* word) { delete static_cast<std::string*>(word); }

void fts_text_holds(sqlite3_context* context, int /*argc*/, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_int(context, 0);
    return;
  }
  const auto& trigrams = *static_cast<const Trigrams*>(sqlite3_user_data(context));
  // The word is the same bound value on every row of a statement: folded once.
  auto* word = static_cast<std::string*>(sqlite3_get_auxdata(context, 1));
  if (word == nullptr) {
    auto folded = std::make_unique<std::string>();
    const unsigned char* raw = sqlite3_value_text(argv[1]);
    if (!fold(trigrams, FTS5_TOKENIZE_QUERY, raw, sqlite3_value_bytes(argv[1]), *folded)) {
      sqlite3_result_error(context, "the word could not be tokenized", -1);
      return;
    }
    word = folded.get();
    sqlite3_set_auxdata(context, 1, folded.release(), &delete_folded_word);
    // SQLite may free the value at once when it cannot keep it.
    word = static_cast<std::string*>(sqlite3_get_auxdata(context, 1));
    if (word == nullptr) {
      sqlite3_result_error_nomem(context);
      return;
    }
  }
  // A word of fewer than three characters has no token, and the index finds
  // such a phrase nowhere.
  if (word->empty()) {
    sqlite3_result_int(context, 0);
    return;
  }
  std::string text;
  const unsigned char* raw = sqlite3_value_text(argv[0]);
  if (!fold(trigrams, FTS5_TOKENIZE_DOCUMENT, raw, sqlite3_value_bytes(argv[0]), text)) {
    sqlite3_result_error(context, "the text could not be tokenized", -1);
    return;
  }
  sqlite3_result_int(context, text.find(*word) != std::string::npos ? 1 : 0);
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
