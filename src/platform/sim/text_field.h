#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace marlovent::platform::sim {

// The editable text of a simulated control. The caret is a UTF-16 index and
// never rests inside a surrogate pair; deleting and moving work on whole
// characters, as real edit controls do.
struct TextField {
  std::u16string text{};
  std::size_t caret = 0;
};

void insert_units(TextField& field, std::u16string_view units);
void backspace(TextField& field);
void delete_forward(TextField& field);
void caret_left(TextField& field);
void caret_right(TextField& field);
void caret_home(TextField& field);
void caret_end(TextField& field);

}  // namespace marlovent::platform::sim
