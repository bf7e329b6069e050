#pragma once

#include <string>
#include <string_view>

namespace marlovent::core {

// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);

// Little-endian bytes of the units; an odd last byte is dropped.
std::u16string utf16le_units(std::string_view bytes);
std::string utf16le_bytes(std::u16string_view units);

// A CF_UNICODETEXT block: the text in UTF-16LE and one 0x0000 unit.
std::string unicode_text_block(std::string_view utf8);
// The text of a CF_UNICODETEXT block, as UTF-8: every unit before the
// terminating 0x0000 units at its end, a NUL inside the text included.
std::string unicode_text_of_block(std::string_view block);

}  // namespace marlovent::core
