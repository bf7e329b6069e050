#pragma once

// The text of the clipboard's text types as UTF-8, whatever encoding the type names:
// the UTF-8 ones of current programs, and the ones older X programs (and
// `xclip -t STRING`) offer alone: STRING (ISO 8859-1), COMPOUND_TEXT (the
// ICCCM's compound text) and a bare text/plain with no charset.
//
// Compound text is read with its standard designations: ISO 8859-1 at the
// start, ASCII and JIS X 0201 into GL, the right halves of ISO 8859-1 to -9
// and JIS X 0201 katakana into GR, the double-byte sets GB 2312, JIS X 0208
// and KS C 5601 into either half, and the UTF-8 extended segment. Other
// extended segments (named private encodings) are skipped, and the
// direction controls are dropped; a byte no set gives becomes U+FFFD.

#include <string>
#include <string_view>

namespace marlovent::platform {

// ISO 8859-1 bytes as UTF-8.
std::string latin1_to_utf8(std::string_view bytes);
std::string compound_text_to_utf8(std::string_view bytes);
// `type` is the target asked for, or for TEXT the type the owner answered
// with. Unknown types, bare text/plain among them: UTF-8 when the bytes are
// valid UTF-8, else ISO 8859-1.
std::string text_of_target(std::string_view type, std::string_view bytes);

}  // namespace marlovent::platform
