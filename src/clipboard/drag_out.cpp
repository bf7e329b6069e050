/*
 * Builds the data a system drag offers from a text or a PNG file, and runs the drag on the main
 * thread. Each `run_*` function wraps its `do_*` partner in a closure that `hand_over` posts. The
 * result is nested: the outer error says that no drag result came back, the inner value is what
 * the drag itself answered. The calling thread blocks until then, which is why `drag` can be
 * captured by reference while the text or path moves into the closure.
 */
#include "clipboard/drag_out.h"

#include <future>
#include <memory>
#include <utility>

#include "codec/clipboard_image.h"
#include "core/utf8.h"
#include "images/file_reading.h"
#include "codec/png_codec.h"

namespace marlovent::clipboard {

namespace {

constexpr std::size_t kVirtualNameMin = 5;
constexpr std::size_t kVirtualNameMax = 180;
constexpr std::string_view kForbiddenNameChars = "\\/:*?\"<>|";
constexpr std::uint64_t kDragFileMaxBytes = 100 * 1024 * 1024;

const std::string kImageUnreadable = "画像ファイルを読み込めませんでした";
const std::string kImageDataFailed = "画像ドラッグ用の画像データを作成できませんでした";

// Hands `drag` to the main thread through a one-shot channel and waits. A
// task the loop drops unrun breaks the channel, which ends the wait.
template <class Result>
core::Expected<Result, HandOverError> hand_over(MainThreadRunner* runner, std::function<Result()> drag) {
  if (runner == nullptr) return std::unexpected(HandOverError::NotStarted);
  // Shared because std::function needs a copyable callable and a promise can only be moved.
  auto sender = std::make_shared<std::promise<Result>>();
  std::future<Result> receiver = sender->get_future();
  const bool posted = runner->run_on_main([sender, drag = std::move(drag)]() mutable {
    try {
      sender->set_value(drag());
    } catch (const std::future_error&) {
      // Nobody waits any more: the result is dropped.
    }
  });
  if (!posted) return std::unexpected(HandOverError::NotStarted);
  // The task must hold the last reference: only when the promise is destroyed unset does `get`
  // throw. Kept here, it would leave the wait for a dropped task without end.
  sender.reset();
  try {
    return receiver.get();
  } catch (const std::future_error&) {
    return std::unexpected(HandOverError::NoResult);
  }
}

}  // namespace

bool is_safe_virtual_file_name(std::string_view name) {
  // The lower bound leaves at least one character before the extension: "a.png" has exactly 5.
  if (name.size() < kVirtualNameMin || name.size() > kVirtualNameMax) return false;
  for (const char c : name) {
    // The cast matters where char is signed: a UTF-8 lead byte such as 0xE3 would be negative
    // there and pass the comparison.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    if (kForbiddenNameChars.find(c) != std::string_view::npos) return false;
  }
  // Case counts, so "photo.PNG" is refused and gets the default name.
  return name.ends_with(".png");
}

std::string virtual_file_name_for(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  if (is_safe_virtual_file_name(name)) return name;
  return std::string(DEFAULT_VIRTUAL_FILE_NAME);
}

core::Expected<bool, std::string> do_text_drag(platform::DragDrop& drag, std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("Text drag content is empty"));
  std::u16string units = core::to_utf16(text);
  // The string's size leaves out its own terminator, so the NUL is added as a unit: "abc" is
  // handed over as 4 units.
  units.push_back(u'\0');
  auto dropped = drag.drag_text(std::move(units));
  if (!dropped) return std::unexpected("Text drag failed: " + dropped.error());
  return *dropped;
}

core::Expected<void, std::string> do_image_drag(platform::DragDrop& drag, const std::filesystem::path& png_file) {
  auto bytes = images::read_regular_file(png_file, kDragFileMaxBytes);
  if (!bytes) return std::unexpected(kImageUnreadable);
  images::DecodeLimits limits;
  limits.max_decoded_bytes = codec::CLIPBOARD_IMAGE_MAX_DECODED_BYTES;
  auto decoded = images::decode_image_rgba(*bytes, limits);
  if (!decoded) return std::unexpected(kImageDataFailed);
  auto dib = codec::dib_block(codec::ClipboardImage{decoded->width, decoded->height, std::move(decoded->pixels)});
  if (!dib) return std::unexpected(kImageDataFailed);

  platform::ImageDragData data;
  data.file = png_file;
  // Moved only now, since the decoding above still had to read these bytes.
  data.png = std::move(*bytes);
  data.dib = std::move(*dib);
  data.virtual_file_name = virtual_file_name_for(png_file);
  auto done = drag.drag_image(data);
  if (!done) return std::unexpected("画像ドラッグに失敗しました: " + done.error());
  return {};
}

core::Expected<core::Expected<bool, std::string>, HandOverError> run_text_drag_on_main_thread(
    MainThreadRunner* runner, platform::DragDrop& drag, std::string text) {
  return hand_over<core::Expected<bool, std::string>>(
      runner, [&drag, text = std::move(text)] { return do_text_drag(drag, text); });
}

core::Expected<core::Expected<void, std::string>, HandOverError> run_image_drag_on_main_thread(
    MainThreadRunner* runner, platform::DragDrop& drag, std::filesystem::path png_file) {
  return hand_over<core::Expected<void, std::string>>(
      runner, [&drag, png_file = std::move(png_file)] { return do_image_drag(drag, png_file); });
}

}  // namespace marlovent::clipboard
