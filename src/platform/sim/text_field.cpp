/*
 * Edits UTF-16 text around a caret, with two helpers measuring the character on either side as 0,
 * 1 or 2 units and the delete and move functions applying that length. At either end of the text
 * the length is 0, so the edit changes nothing.
 */
#include "platform/sim/text_field.h"

namespace marlovent::platform::sim {

namespace {

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Length of the character that ends at `caret`.
std::size_t char_before(const TextField& f) {
  if (f.caret == 0) return 0;
  // For 'a' followed by D83D DE00 and caret 3, units 2 and 1 form a pair, giving 2. An unpaired
  // surrogate counts as 1.
  if (f.caret >= 2 && is_low(f.text[f.caret - 1]) && is_high(f.text[f.caret - 2])) return 2;
  return 1;
}

// Length of the character that starts at `caret`.
std::size_t char_after(const TextField& f) {
  if (f.caret >= f.text.size()) return 0;
  if (f.caret + 1 < f.text.size() && is_high(f.text[f.caret]) && is_low(f.text[f.caret + 1])) return 2;
  return 1;
}

}  // namespace

void insert_units(TextField& field, std::u16string_view units) {
  // string::insert throws for a position past the end, so a caret beyond the text is pulled back
  // first.
  if (field.caret > field.text.size()) field.caret = field.text.size();
  field.text.insert(field.caret, units);
  field.caret += units.size();
}

void backspace(TextField& field) {
  const std::size_t n = char_before(field);
  // The caret moves first, so that the erase starts at the character's first unit.
  field.caret -= n;
  field.text.erase(field.caret, n);
}

void delete_forward(TextField& field) { field.text.erase(field.caret, char_after(field)); }

void caret_left(TextField& field) { field.caret -= char_before(field); }

void caret_right(TextField& field) { field.caret += char_after(field); }

void caret_home(TextField& field) { field.caret = 0; }

void caret_end(TextField& field) { field.caret = field.text.size(); }

}  // namespace marlovent::platform::sim
