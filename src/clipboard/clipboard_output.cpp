/*
 * Puts history items and image files on the clipboard, turning each failed step into a
 * ClipboardOutputError. The functions that take an id read the item from the repository first and
 * write only once they hold its text or image path, while set_clipboard_payload starts from a
 * payload already read. Image routes meet in write_image_file, which decodes through
 * load_image_rgba, and plain-text routes meet in write_text. No state is kept here between calls.
 */
#include "clipboard/clipboard_output.h"

#include <type_traits>
#include <utility>
#include <variant>

#include "clipboard/clipboard_access.h"
#include "clipboard/clipboard_formats.h"
#include "images/file_reading.h"
#include "codec/png_codec.h"

namespace marlovent::clipboard {

namespace {

// The file is read and decoded in full before the clipboard is written, so a missing or damaged
// file leaves the present contents alone.
OutputResult<void> write_image_file(platform::Clipboard& clipboard, const std::filesystem::path& path) {
  auto image = load_image_rgba(path);
  if (!image) return std::unexpected(std::move(image.error()));
  if (auto written = write_clipboard_image(clipboard, *image); !written) {
    return std::unexpected(ClipboardOutputError::clipboard(std::move(written.error())));
  }
  return {};
}

OutputResult<void> write_text(platform::Clipboard& clipboard, std::string_view text) {
  if (auto written = write_clipboard_text(clipboard, text); !written) {
    return std::unexpected(ClipboardOutputError::clipboard(std::move(written.error())));
  }
  return {};
}

}  // namespace

OutputResult<void> set_clipboard_payload(platform::Clipboard& clipboard, const history::ClipboardPayload& payload) {
  using Payload = history::ClipboardPayload;
  return std::visit(
      [&clipboard](const auto& value) -> OutputResult<void> {
        using V = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<V, Payload::Text>) {
          return write_text(clipboard, value.text);
        } else if constexpr (std::is_same_v<V, Payload::RichText>) {
          const auto& rich = value.payload;
          if (!set_rich_text_clipboard_payload(clipboard, rich.plain_text, rich.html_format, rich.rtf_content)) {
            return std::unexpected(ClipboardOutputError::rich_text_unsupported());
          }
          return {};
        } else if constexpr (std::is_same_v<V, Payload::Image>) {
          if (!value.path) return std::unexpected(ClipboardOutputError::image_read());
          return write_image_file(clipboard, *value.path);
        } else if constexpr (std::is_same_v<V, Payload::Files>) {
          auto written = set_file_list_clipboard_payload(clipboard, value.paths);
          if (!written) {
            // FilesMissing alone keeps its meaning; any other error of the file list is reported
            // as unsupported.
            return std::unexpected(written.error() == FileListPayloadError::FilesMissing
                                       ? ClipboardOutputError::files_missing()
                                       : ClipboardOutputError::file_list_unsupported());
          }
          return {};
        } else {
          // NotFound lands here, and so would an alternative newly added to the variant: it would
          // compile without a branch of its own and be reported as not found.
          return std::unexpected(ClipboardOutputError::not_found());
        }
      },
      payload.value);
}

OutputResult<codec::ClipboardImage> load_image_rgba(const std::filesystem::path& path) {
  auto bytes = images::read_regular_file(path, OUTPUT_IMAGE_FILE_MAX_BYTES);
  if (!bytes) return std::unexpected(ClipboardOutputError::image_read());
  images::DecodeLimits limits;
  // The read above caps the bytes of the file, this caps the pixels they expand to: 4000 x 3000 in
  // RGBA takes 48,000,000 bytes, however small the file.
  limits.max_decoded_bytes = codec::CLIPBOARD_IMAGE_MAX_DECODED_BYTES;
  auto decoded = images::decode_image_rgba(*bytes, limits);
  if (!decoded) return std::unexpected(ClipboardOutputError::image_decode(std::move(decoded.error())));
  return codec::ClipboardImage{decoded->width, decoded->height, std::move(decoded->pixels)};
}

OutputResult<void> copy_item_as_plain_text(storage::ClipboardRepository& repository, platform::Clipboard& clipboard,
                                           std::int64_t id) {
  auto text = history::read_item_text_content(repository, id);
  if (!text) return std::unexpected(ClipboardOutputError::repository(std::move(text.error())));
  // The outer result fails on a store error; an empty inner value means the read succeeded but
  // gave no text, which counts as not found.
  if (!*text) return std::unexpected(ClipboardOutputError::not_found());
  return write_text(clipboard, **text);
}

OutputResult<void> set_image_to_clipboard(storage::ClipboardRepository& repository, platform::Clipboard& clipboard,
                                          std::int64_t id) {
  auto payload = history::read_paste_payload(repository, id);
  if (!payload) return std::unexpected(ClipboardOutputError::repository(std::move(payload.error())));
  // Tested before get_if, which gives null for NotFound too: without this step a vanished item
  // would be reported as an unreadable image.
  if (std::holds_alternative<history::ClipboardPayload::NotFound>(payload->value)) {
    return std::unexpected(ClipboardOutputError::not_found());
  }
  const auto* image = std::get_if<history::ClipboardPayload::Image>(&payload->value);
  if (image == nullptr || !image->path) return std::unexpected(ClipboardOutputError::image_read());
  return write_image_file(clipboard, *image->path);
}

}  // namespace marlovent::clipboard
