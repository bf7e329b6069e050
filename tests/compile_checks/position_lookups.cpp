// Compiled by ctest, never linked: a row reader's column and a decoder's
// field are looked up by name or member when the program is built, so a
// lookup the list cannot answer must not build. CASE 0 makes every lookup
// that can be answered and must build; each other CASE makes one that cannot.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/record_fields.h"
#include "storage/select_columns.h"

namespace core = marlovent::core;
namespace storage = marlovent::storage;

namespace {

struct Note {
  std::int64_t id = 0;
  std::string title;
  std::string draft;  // kept out of the list on purpose
};

constexpr auto describe(const Note*) {
  return core::record("Note", core::field("id", &Note::id), core::field("title", &Note::title));
}

constexpr storage::SelectColumns kNote("SELECT n.id, n.title, t.title FROM notes n JOIN topics t ON t.id = n.topic_id");

}  // namespace

int main() {
  static_assert(kNote["id"] == 0);
  static_assert(core::field_index(&Note::title) == 1);
#if CASE == 1
  return kNote["body"];  // not in the list
#elif CASE == 2
  return kNote["title"];  // both n.title and t.title answer
#elif CASE == 3
  return static_cast<int>(core::field_index(&Note::draft));  // a member the list does not hold
#else
  return 0;
#endif
}
