#pragma once

// Plain text and images on the clipboard, the way every other part of the
// program puts them there or takes them: text as CF_UNICODETEXT, images as
// "PNG" and CF_DIBV5. Each call opens the clipboard once and closes it.
// Failure texts are for diagnostics; callers map them to their own words.

#include <cstddef>
#include "core/expected.h"
#include <optional>
#include <string>
#include <string_view>

#include "codec/clipboard_image.h"
#include "platform/clipboard.h"

namespace marlovent::clipboard {

// Text beyond this is refused rather than read: nothing that large is kept.
inline constexpr std::size_t CLIPBOARD_TEXT_READ_MAX_BYTES = 16 * 1024 * 1024;
// Encoded images: the decoder's own limits bound what the pixels may be.
inline constexpr std::size_t CLIPBOARD_IMAGE_READ_MAX_BYTES = 100 * 1024 * 1024;

// CF_UNICODETEXT of at most `cap` bytes (the block, its NUL included),
// nullopt when absent; a clipboard held elsewhere is Unreadable.
core::Expected<std::optional<std::string>, platform::ClipError> read_clipboard_text_within(
    platform::Clipboard& clipboard, std::size_t cap);
// Failure when CF_UNICODETEXT is absent, unreadable or held elsewhere.
core::Expected<std::string, std::string> read_clipboard_text(platform::Clipboard& clipboard);
// The same read, with an absent CF_UNICODETEXT as nullopt instead of a
// failure.
core::Expected<std::optional<std::string>, std::string> read_clipboard_text_if_there(platform::Clipboard& clipboard);
// Empties the clipboard, then puts the text.
core::Expected<void, std::string> write_clipboard_text(platform::Clipboard& clipboard, std::string_view text);

// Empties the clipboard and puts nothing on it.
core::Expected<void, std::string> clear_clipboard(platform::Clipboard& clipboard);

// "PNG" when it is there, else CF_DIBV5.
core::Expected<codec::ClipboardImage, std::string> read_clipboard_image(platform::Clipboard& clipboard);
// Empties the clipboard, then puts the image as "PNG" and as CF_DIBV5.
core::Expected<void, std::string> write_clipboard_image(platform::Clipboard& clipboard, const codec::ClipboardImage& image);

}  // namespace marlovent::clipboard
