/*
 * Moves plain text and images between the clipboard and the program's own forms, with one open
 * handle in each call. The text readers are layered: the capped read reports a ClipError, the next
 * one turns that into a message, and the last makes an absent text a failure too. Writers empty
 * the clipboard before they set anything, so a refusal after that step has already cost the old
 * content.
 */
#include "clipboard/clipboard_access.h"

#include <utility>

#include "codec/png_codec.h"
#include "core/utf16.h"

namespace marlovent::clipboard {

using platform::Fmt;

namespace {

const std::string kHeld = "the clipboard is held by another program";
const std::string kRefused = "the clipboard refused the data";

// Two bounds apply: the decoder stops at the decoded byte limit, and the pixel count is checked
// here once the size is known.
core::Expected<codec::ClipboardImage, std::string> decode_png_block(std::string_view png) {
  images::DecodeLimits limits;
  limits.max_decoded_bytes = codec::CLIPBOARD_IMAGE_MAX_DECODED_BYTES;
  auto decoded = images::decode_png_rgba(png, limits);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  // The product is taken in 64 bits; in 32 bits a 65536 x 65536 image would count as 0 pixels and
  // pass.
  if (std::uint64_t{decoded->width} * decoded->height > codec::CLIPBOARD_IMAGE_MAX_PIXELS) {
    return std::unexpected(std::string("image has too many pixels"));
  }
  return codec::ClipboardImage{decoded->width, decoded->height, std::move(decoded->pixels)};
}

}  // namespace

core::Expected<std::optional<std::string>, platform::ClipError> read_clipboard_text_within(
    platform::Clipboard& clipboard, std::size_t cap) {
  auto handle = clipboard.open();
  if (!handle) return std::unexpected(platform::ClipError::Unreadable);
  auto block = handle->read(Fmt::CF_UNICODETEXT, cap);
  if (!block) return std::unexpected(block.error());
  // An absent format is a success without a value, kept apart from the read error above.
  if (!*block) return std::nullopt;
  return core::unicode_text_of_block(**block);
}

core::Expected<std::optional<std::string>, std::string> read_clipboard_text_if_there(platform::Clipboard& clipboard) {
  auto text = read_clipboard_text_within(clipboard, CLIPBOARD_TEXT_READ_MAX_BYTES);
  if (!text) return std::unexpected(std::string("the text could not be read"));
  return std::move(*text);
}

core::Expected<std::string, std::string> read_clipboard_text(platform::Clipboard& clipboard) {
  auto text = read_clipboard_text_if_there(clipboard);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::unexpected(std::string("no text on the clipboard"));
  return std::move(**text);
}

core::Expected<void, std::string> write_clipboard_text(platform::Clipboard& clipboard, std::string_view text) {
  auto handle = clipboard.open();
  if (!handle) return std::unexpected(kHeld);
  if (!handle->empty() || !handle->set(Fmt::CF_UNICODETEXT, core::unicode_text_block(text))) {
    return std::unexpected(kRefused);
  }
  return {};
}

core::Expected<void, std::string> clear_clipboard(platform::Clipboard& clipboard) {
  auto handle = clipboard.open();
  if (!handle) return std::unexpected(kHeld);
  if (!handle->empty()) return std::unexpected(kRefused);
  return {};
}

core::Expected<codec::ClipboardImage, std::string> read_clipboard_image(platform::Clipboard& clipboard) {
  auto handle = clipboard.open();
  if (!handle) return std::unexpected(kHeld);
  auto png = handle->read(Fmt::PNG, CLIPBOARD_IMAGE_READ_MAX_BYTES);
  if (!png) return std::unexpected(std::string("the PNG image could not be read"));
  // A PNG that is present decides the result: if it fails to decode, its error is returned and the
  // bitmap is not tried.
  if (*png) return decode_png_block(**png);
  auto dib = handle->read(Fmt::CF_DIBV5, CLIPBOARD_IMAGE_READ_MAX_BYTES);
  if (!dib) return std::unexpected(std::string("the bitmap could not be read"));
  if (!*dib) return std::unexpected(std::string("no image on the clipboard"));
  return codec::decode_dib_block(**dib);
}

core::Expected<void, std::string> write_clipboard_image(platform::Clipboard& clipboard, const codec::ClipboardImage& image) {
  // Both encodings are made before the clipboard is opened, so a bad image leaves its content
  // alone and other programs are not kept waiting.
  auto dib = codec::dibv5_block(image);
  if (!dib) return std::unexpected(std::string("the pixels do not match the image size"));
  auto png = images::encode_rgba_png(image.width, image.height, image.rgba);
  if (!png) return std::unexpected(std::move(png.error()));
  auto handle = clipboard.open();
  if (!handle) return std::unexpected(kHeld);
  // The chain stops at the first refusal, so a refused CF_DIBV5 comes after the PNG is already
  // set.
  if (!handle->empty() || !handle->set(Fmt::PNG, std::move(*png)) || !handle->set(Fmt::CF_DIBV5, std::move(*dib))) {
    return std::unexpected(kRefused);
  }
  return {};
}

}  // namespace marlovent::clipboard
