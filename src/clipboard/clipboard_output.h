#pragma once

// Putting a stored item back on the clipboard in every form of its kind.
// Nothing here pastes: the keystroke part belongs to the paste engine.

#include <cstdint>
#include "core/expected.h"
#include <filesystem>
#include <string>

#include "codec/clipboard_image.h"
#include "clipboard/clipboard_output_error.h"
#include "history/payloads.h"
#include "platform/clipboard.h"
#include "storage/clipboard_repository.h"

namespace marlovent::clipboard {

template <class T>
using OutputResult = core::Expected<T, ClipboardOutputError>;

// Managed image files are at most 20 MiB of PNG; a board copy the same.
inline constexpr std::uint64_t OUTPUT_IMAGE_FILE_MAX_BYTES = 100 * 1024 * 1024;

// Text: CF_UNICODETEXT. RichText: CF_UNICODETEXT, "HTML Format", "Rich
// Text Format". Image: the decoded managed file as "PNG" and CF_DIBV5.
// Files: CF_HDROP and "Preferred DropEffect". NotFound and an image without
// a path fail before the clipboard is touched.
OutputResult<void> set_clipboard_payload(platform::Clipboard& clipboard, const history::ClipboardPayload& payload);

// The file's pixels as RGBA; ImageRead when it cannot be read, ImageDecode
// when it is not an image.
OutputResult<codec::ClipboardImage> load_image_rgba(const std::filesystem::path& path);

// The text of a text or rich-text item, as plain text only.
OutputResult<void> copy_item_as_plain_text(storage::ClipboardRepository& repository, platform::Clipboard& clipboard,
                                           std::int64_t id);

// An image item's pixels as the clipboard image; any other item ImageRead.
OutputResult<void> set_image_to_clipboard(storage::ClipboardRepository& repository, platform::Clipboard& clipboard,
                                          std::int64_t id);

}  // namespace marlovent::clipboard
