#include "rescue/field_capture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <system_error>

#include "core/private_files.h"
#include "core/utf8.h"
#include "codec/png_codec.h"
#include "images/thumbnails.h"
#include "rescue/capture_rules.h"
#include "rescue/snapshot_save.h"

namespace marlovent::rescue {

namespace {

// The Text pattern is asked for one character more than is ever kept.
constexpr std::size_t kDocumentRequestChars = CAPTURE_MAX_CONTENT_CHARS + 1;

FocusedElementInfo element_info(const platform::ElementProps& props) {
  FocusedElementInfo info;
  info.name = to_capture_text(props.name);
  info.class_name = to_capture_text(props.class_name);
  info.localized_control_type = to_capture_text(props.localized_control_type);
  info.control_type = props.control_type;
  info.is_password = props.is_password;
  return info;
}

std::string_view a11y_failure(platform::A11yFail fail) {
  return fail == platform::A11yFail::UiaUnavailable ? capture_failure::kUiaUnavailable
                                                    : capture_failure::kNoFocusedElement;
}

// Removes the temporary file on every path out of the capture.
class TempFile {
 public:
  explicit TempFile(std::filesystem::path path) : path_(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (written_) ::unlink(path_.c_str());
  }
  bool write(std::string_view bytes) {
    written_ = core::write_private_file_exclusive(path_, bytes).has_value();
    return written_;
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool written_ = false;
};

std::filesystem::path screen_ocr_file(const std::filesystem::path& dir, core::Clock& clock) {
  const std::int64_t ms = std::max<std::int64_t>(clock.unix_ms(), 0);
  return dir / ("marlovent-screen-ocr-" + std::to_string(::getpid()) + "-" + std::to_string(ms) + ".png");
}

// The skip rules with the element, then its first non-blank text.
WorkSnapshotCaptureResult read_element_text(platform::A11yContext& context, WindowSourceInfo source,
                                            const platform::ElementProps& props) {
  const FocusedElementInfo element = element_info(props);
  if (auto skip = evaluate_capture_skip_reason(source, &element)) {
    return failed_work_snapshot_capture(std::move(source), &element, *skip);
  }
  std::optional<std::string> text = to_capture_text(context.value_text());
  if (!text) text = to_capture_text(context.document_text(kDocumentRequestChars));
  if (!text) text = to_capture_text(context.legacy_value());
  if (!text) return failed_work_snapshot_capture(std::move(source), &element, capture_failure::kTextUnavailable);
  return complete_work_snapshot_capture(std::move(source), element, std::move(*text));
}

}  // namespace

WorkSnapshotCaptureResult capture_focused_element_text(const platform::Platform& platform) {
  const platform::Wnd window = platform.desktop.foreground();
  if (!window) return bare_failure(capture_failure::kNoActiveWindow);
  WindowSourceInfo source = read_window_source_info(platform.desktop, platform.processes, window);
  if (auto skip = evaluate_capture_skip_reason(source, nullptr)) {
    return failed_work_snapshot_capture(std::move(source), nullptr, *skip);
  }
  auto context = platform.a11y.open();
  if (!context) return failed_work_snapshot_capture(std::move(source), nullptr, a11y_failure(context.error()));
  auto props = (*context)->focused();
  if (!props) return failed_work_snapshot_capture(std::move(source), nullptr, a11y_failure(props.error()));
  // An element of another process than the window in front is not the
  // field the user is typing in; it is never read.
  if (props->pid && *props->pid != platform.desktop.pid_of(window)) {
    return failed_work_snapshot_capture(std::move(source), nullptr, capture_failure::kNoFocusedElement);
  }
  // The field's own window names it: a dialog in front (a save prompt)
  // holds none of the editor's text. Its title meets the skip rules too.
  if (props->window_title) {
    if (auto title = trim_truncate_optional_text(core::to_valid_utf8_lossy(*props->window_title), WINDOW_TITLE_MAX_CHARS)) {
      source.window_title = std::move(title);
    }
  }
  return read_element_text(**context, std::move(source), *props);
}

namespace {

// A field named by its own process and window, not by the window in front.
WorkSnapshotCaptureResult capture_element_elsewhere(const platform::Platform& platform,
                                                    platform::A11yContext& context,
                                                    const core::Expected<platform::ElementProps, platform::A11yFail>& props) {
  // Without its process the field's application is unknown, and so is
  // whether it may be read at all.
  if (!props || !props->pid) return bare_failure(capture_failure::kNoFocusedElement);
  WindowSourceInfo source = read_process_source_info(platform.processes, *props->pid, props->window_title);
  if (auto skip = evaluate_capture_skip_reason(source, nullptr)) {
    return failed_work_snapshot_capture(std::move(source), nullptr, *skip);
  }
  return read_element_text(context, std::move(source), *props);
}

}  // namespace

WorkSnapshotCaptureResult capture_left_element_text(const platform::Platform& platform) {
  auto context = platform.a11y.open();
  if (!context) return bare_failure(a11y_failure(context.error()));
  return capture_element_elsewhere(platform, **context, (*context)->left());
}

WorkSnapshotCaptureResult capture_focus_behind_text(const platform::Platform& platform) {
  const platform::Wnd window = platform.desktop.foreground();
  // With our own window in front the focused field is our page's, in a web
  // process of ours that the self check cannot name; asking for it would
  // wake that process on every capture while the window waits.
  if (window && platform.processes.is_own(platform.desktop.pid_of(window))) {
    return bare_failure(capture_failure::kNoFocusedElement);
  }
  auto context = platform.a11y.open();
  if (!context) return bare_failure(a11y_failure(context.error()));
  auto props = (*context)->focused();
  if (props && props->pid && window && *props->pid == platform.desktop.pid_of(window)) {
    return bare_failure(capture_failure::kNoFocusedElement);
  }
  return capture_element_elsewhere(platform, **context, props);
}

std::pair<std::uint32_t, std::uint32_t> screen_ocr_scaled_size(std::uint32_t width, std::uint32_t height) {
  if (width <= SCREEN_OCR_MAX_EDGE_PX && height <= SCREEN_OCR_MAX_EDGE_PX) return {width, height};
  const double factor = std::min(static_cast<double>(SCREEN_OCR_MAX_EDGE_PX) / width,
                                 static_cast<double>(SCREEN_OCR_MAX_EDGE_PX) / height);
  const auto side = [&](std::uint32_t value) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(value * factor)));
  };
  return {side(width), side(height)};
}

WorkSnapshotCaptureResult capture_foreground_window_screen_ocr(const platform::Platform& platform,
                                                               const std::optional<std::filesystem::path>& temp_dir) {
  const platform::Wnd window = platform.desktop.foreground();
  if (!window) return bare_failure(capture_failure::kNoActiveWindow);
  WindowSourceInfo source = read_window_source_info(platform.desktop, platform.processes, window);
  if (auto skip = evaluate_capture_skip_reason(source, nullptr)) {
    return failed_work_snapshot_capture(std::move(source), nullptr, *skip);
  }
  const auto fail = [&](std::string_view reason) {
    return failed_work_snapshot_capture(std::move(source), nullptr, reason);
  };
  const auto rect = platform.desktop.rect(window);
  if (!rect || rect->empty()) return fail(capture_failure::kScreenOcrWindowUnavailable);
  if (rect->width() * rect->height() > SCREEN_OCR_MAX_WINDOW_PIXELS) {
    return fail(capture_failure::kScreenOcrWindowTooLarge);
  }
  auto copied = platform.screen.copy(*rect);
  if (!copied || copied->width == 0 || copied->height == 0 ||
      copied->pixels.size() != std::size_t{copied->width} * copied->height * 4) {
    return fail(capture_failure::kScreenOcrUnavailable);
  }
  images::RgbaImage image{copied->width, copied->height, std::string(copied->pixels.begin(), copied->pixels.end())};
  std::vector<std::uint8_t>().swap(copied->pixels);
  const auto [width, height] = screen_ocr_scaled_size(image.width, image.height);
  if (width != image.width || height != image.height) image = images::resize_rgba_triangle(image, width, height);
  auto png = images::encode_rgba_png(image.width, image.height, image.pixels);
  if (!png) return fail(capture_failure::kScreenOcrImageUnavailable);
  if (!temp_dir) return fail(capture_failure::kScreenOcrImageUnavailable);
  TempFile file(screen_ocr_file(*temp_dir, platform.clock));
  if (!file.write(*png)) return fail(capture_failure::kScreenOcrImageUnavailable);
  auto text = platform.ocr.recognize_file(file.path());
  if (!text) return fail(platform::ocr_error_reason_code(text.error()));
  FocusedElementInfo element;
  element.localized_control_type = "screen OCR";
  return complete_work_snapshot_capture(std::move(source), element, std::move(*text));
}

std::int64_t focused_capture_timeout_ms(std::optional<std::uint64_t> timeout_ms) {
  if (!timeout_ms) return 700;
  return static_cast<std::int64_t>(std::clamp<std::uint64_t>(*timeout_ms, 100, 3000));
}

std::int64_t screen_ocr_timeout_ms(std::optional<std::uint64_t> timeout_ms) {
  if (!timeout_ms) return 5000;
  return static_cast<std::int64_t>(std::clamp<std::uint64_t>(*timeout_ms, 1000, 10'000));
}

std::optional<std::filesystem::path> screen_ocr_temp_dir() {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return std::nullopt;
  const std::filesystem::path dir = base / ("marlovent-" + std::to_string(::getuid()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0) return std::nullopt;
  // The shared folder lets anyone create the name first: only a real folder
  // of ours, closed to everyone else, is used.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) return std::nullopt;
  return dir;
}

WorkSnapshotCapturer::WorkSnapshotCapturer(platform::Platform platform, std::optional<std::filesystem::path> temp_dir)
    : platform_(platform),
      temp_dir_(std::move(temp_dir)),
      focused_lane_(capture_failure::kTimeout),
      screen_lane_(capture_failure::kScreenOcrTimeout) {}

WorkSnapshotCaptureResult WorkSnapshotCapturer::capture_active_work_snapshot(std::optional<std::uint64_t> timeout_ms) {
  return focused_lane_.run(platform_.clock, focused_capture_timeout_ms(timeout_ms),
                           [platform = platform_] { return capture_focused_element_text(platform); });
}

WorkSnapshotCaptureResult WorkSnapshotCapturer::capture_left_work_snapshot(std::optional<std::uint64_t> timeout_ms) {
  return focused_lane_.run(platform_.clock, focused_capture_timeout_ms(timeout_ms),
                           [platform = platform_] { return capture_left_element_text(platform); });
}

WorkSnapshotCaptureResult WorkSnapshotCapturer::capture_focus_behind_work_snapshot(
    std::optional<std::uint64_t> timeout_ms) {
  return focused_lane_.run(platform_.clock, focused_capture_timeout_ms(timeout_ms),
                           [platform = platform_] { return capture_focus_behind_text(platform); });
}

WorkSnapshotCaptureResult WorkSnapshotCapturer::capture_screen_ocr_with_timeout(
    std::optional<std::uint64_t> timeout_ms) {
  return screen_lane_.run(platform_.clock, screen_ocr_timeout_ms(timeout_ms), [platform = platform_, dir = temp_dir_] {
    return capture_foreground_window_screen_ocr(platform, dir ? dir : screen_ocr_temp_dir());
  });
}

}  // namespace marlovent::rescue
