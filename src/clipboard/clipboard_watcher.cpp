#include "clipboard/clipboard_watcher.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "clipboard/clipboard_access.h"
#include "clipboard/clipboard_formats.h"
#include "clipboard/source_app.h"
#include "core/named_thread.h"
#include "core/perf_log.h"
#include "core/sha256.h"
#include "core/time.h"
#include "core/utf8.h"
#include "history/save_pipelines.h"

namespace marlovent::clipboard {

namespace {

const char* flag(bool value) { return value ? "true" : "false"; }

std::string fingerprint(std::string_view kind, std::uint64_t first, std::uint64_t second, std::string_view last) {
  std::string out(kind);
  out += ':';
  out += std::to_string(first);
  out += ':';
  out += std::to_string(second);
  out += ':';
  out += last;
  return out;
}

// The product, or none when it leaves 64 bits.
std::optional<std::uint64_t> checked_pixel_count(std::uint64_t width, std::uint64_t height) {
  if (width != 0 && height > std::numeric_limits<std::uint64_t>::max() / width) return std::nullopt;
  return width * height;
}

}  // namespace

std::string text_fingerprint(std::string_view text) { return fingerprint("text", 0, 0, core::sha256_hex(text)); }

std::vector<std::string> normalize_fingerprint_paths(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const auto& path : paths) {
    std::string text = core::to_valid_utf8_lossy(path.string());
    std::replace(text.begin(), text.end(), '/', '\\');
    out.push_back(core::ascii_lower(text));
  }
  return out;
}

std::string file_list_fingerprint(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::string> normalized = normalize_fingerprint_paths(paths);
  std::sort(normalized.begin(), normalized.end());
  core::Sha256 hash;
  for (std::size_t i = 0; i < normalized.size(); ++i) {
    if (i > 0) hash.update_byte('\n');
    hash.update(normalized[i]);
  }
  return fingerprint("file", 0, 0, hash.finish_hex());
}

std::string image_fingerprint(const codec::ClipboardImage& image) {
  const auto pixels = checked_pixel_count(image.width, image.height);
  if (!pixels || *pixels > IMAGE_FINGERPRINT_MAX_PIXELS) {
    return "image:oversize:" + std::to_string(image.width) + ':' + std::to_string(image.height) + ':' +
           std::to_string(image.rgba.size());
  }
  return fingerprint("image", image.width, image.height, core::sha256_hex(image.rgba));
}

std::string rich_text_fingerprint(const history::RichTextClipboardContent& content) {
  core::Sha256 hash;
  hash.update(content.plain_text);
  hash.update_byte(0);
  if (content.html) hash.update(*content.html);
  hash.update_byte(0);
  if (content.rtf) hash.update(*content.rtf);
  return fingerprint("rich_text", 0, 0, hash.finish_hex());
}

// The branch a pass took and what the store made of its content.
struct ClipboardWatcher::Capture {
  enum class Save { None, Saved, Ignored, Failed };
  std::string_view kind;
  Save save = Save::None;
  bool text_read_failed = false;
  // The text read failed only because the clipboard has none.
  bool text_absent = false;

  template <class T>
  void take(const storage::RepositoryResult<T>& result) {
    if (!result) {
      save = Save::Failed;
    } else {
      save = *result == history::SaveOutcome::Saved ? Save::Saved : Save::Ignored;
    }
  }
};

ClipboardWatcher::ClipboardWatcher(storage::ClipboardRepository& repository, const platform::Platform& platform,
                                   HistoryChangedEmitter emit, std::shared_ptr<OwnClipboardWrites> own_writes)
    : repository_(repository),
      clipboard_(platform.clipboard),
      desktop_(platform.desktop),
      processes_(platform.processes),
      clock_(platform.clock),
      emit_(std::move(emit)),
      own_writes_(std::move(own_writes)) {}

bool ClipboardWatcher::is_repeat(const std::string& fingerprint) {
  if (state_.last_fingerprint == fingerprint) return true;
  state_.last_fingerprint = fingerprint;
  return false;
}

std::optional<std::string> ClipboardWatcher::source_app() { return foreground_source_app(desktop_, processes_); }

ClipboardWatcher::Capture ClipboardWatcher::capture_file_list() {
  Capture capture;
  auto paths = read_clipboard_file_list(clipboard_);
  if (!paths || !*paths || (*paths)->empty()) {
    state_.last_fingerprint = std::string(FILE_UNREADABLE_FINGERPRINT);
    capture.kind = "file_unreadable";
    return capture;
  }
  capture.kind = "file";
  if (is_repeat(file_list_fingerprint(**paths))) return capture;
  capture.take(history::save_file_paths(repository_, **paths, source_app()));
  return capture;
}

ClipboardWatcher::Capture ClipboardWatcher::capture_image() {
  Capture capture;
  auto image = read_clipboard_image(clipboard_);
  if (!image) return capture;  // no kind: the pass goes on to rich text
  capture.kind = "image";
  const core::Mono start = clock_.mono();
  std::string print = image_fingerprint(*image);
  const auto pixels = checked_pixel_count(image->width, image->height);
  core::log_perf_event(
      "clipboard_image_fingerprint", core::elapsed_ms(start, clock_.mono()),
      {{"pixel_count", std::to_string(pixels.value_or(std::numeric_limits<std::uint64_t>::max()))},
       {"byte_count", std::to_string(image->rgba.size())}});
  if (is_repeat(print)) return capture;
  const auto source = source_app();
  capture.take(history::save_image(repository_, image->width, image->height, image->rgba, source,
                                   core::now_rfc3339_ms(clock_)));
  return capture;
}

std::optional<ClipboardWatcher::Capture> ClipboardWatcher::capture_rich_text() {
  const core::Mono start = clock_.mono();
  auto content = read_rich_text_clipboard(clipboard_);
  if (!content) {
    core::log_perf_event("clipboard_rich_text_read", core::elapsed_ms(start, clock_.mono()), {{"found", "false"}});
    return std::nullopt;
  }
  core::log_perf_event("clipboard_rich_text_read", core::elapsed_ms(start, clock_.mono()),
                       {{"found", "true"}, {"has_html", flag(content->html.has_value())},
                        {"has_rtf", flag(content->rtf.has_value())}});
  Capture capture;
  capture.kind = "rich_text";
  if (is_repeat(rich_text_fingerprint(*content))) return capture;
  capture.take(history::save_rich_text(repository_, std::move(*content), source_app()));
  return capture;
}

ClipboardWatcher::Capture ClipboardWatcher::capture_text() {
  Capture capture;
  const core::Mono start = clock_.mono();
  auto text = read_clipboard_text_if_there(clipboard_);
  if (!text || !*text) {
    core::log_perf_event("clipboard_text_read", core::elapsed_ms(start, clock_.mono()), {{"error", "true"}});
    state_.last_fingerprint.reset();
    capture.kind = "empty_or_unreadable";
    capture.text_read_failed = true;
    capture.text_absent = text.has_value();
    return capture;
  }
  core::log_perf_event("clipboard_text_read", core::elapsed_ms(start, clock_.mono()),
                       {{"char_count", std::to_string(core::char_count(**text))}});
  capture.kind = "text";
  const std::string fingerprint = text_fingerprint(**text);
  if (is_repeat(fingerprint)) return capture;
  if (own_writes_ && own_writes_->claim(fingerprint, clock_.mono())) {
    capture.save = Capture::Save::Ignored;
    return capture;
  }
  const auto source = source_app();
  capture.take(history::save_text(repository_, **text, source, core::now_rfc3339_ms(clock_)));
  return capture;
}

WatchPassReport ClipboardWatcher::run_pass() {
  const core::Mono start = clock_.mono();
  const std::uint32_t sequence = clipboard_.sequence();
  WatchPassReport report;
  report.sequence_available = sequence != 0;
  if (sequence != 0 && state_.sequence_known && sequence == state_.last_sequence) {
    core::log_perf_event("clipboard_watcher_loop", core::elapsed_ms(start, clock_.mono()),
                         {{"skipped", "true"}, {"reason", "sequence_unchanged"}});
    report.skipped = true;
    return report;
  }

  Capture capture;
  if (clipboard_.available(platform::Fmt::CF_HDROP)) {
    capture = capture_file_list();
  } else {
    capture = capture_image();
    if (capture.kind.empty()) {
      if (auto rich = capture_rich_text()) {
        capture = *rich;
      } else {
        capture = capture_text();
      }
    }
  }

  report.kind = std::string(capture.kind);
  report.saved = capture.save == Capture::Save::Saved;
  if (report.saved && emit_) (void)emit_(CLIPBOARD_HISTORY_CHANGED_EVENT, core::Json(nullptr));
  const bool store_failed = capture.save == Capture::Save::Failed;
  // A store failure must not mark this content as handled: the next pass
  // reads it again and retries the save.
  if (store_failed) state_.last_fingerprint.reset();

  core::log_perf_event("clipboard_watcher_loop", core::elapsed_ms(start, clock_.mono()),
                       {{"skipped", "false"}, {"kind", report.kind}, {"saved", flag(report.saved)},
                        {"sequence_available", flag(report.sequence_available)}});
  state_.last_sequence = sequence;
  state_.sequence_known = sequence != 0 && !capture.text_read_failed && !store_failed;
  report.retry = store_failed || (capture.text_read_failed && !(capture.text_absent && nothing_else_on_offer()));
  return report;
}

bool ClipboardWatcher::nothing_else_on_offer() {
  using platform::Fmt;
  for (const Fmt format : {Fmt::CF_HDROP, Fmt::PNG, Fmt::CF_DIBV5, Fmt::HTMLFormat, Fmt::RichTextFormat}) {
    if (clipboard_.available(format)) return false;
  }
  return true;
}

void clipboard_watcher_loop(ClipboardWatcher& watcher, platform::Clipboard& clipboard, std::stop_token stop,
                            const WatchPause& pause) {
  while (!stop.stop_requested()) {
    const WatchPassReport report = watcher.run_pass();
    // A change during the pass ends the wait at once: its sequence number
    // is the one read when the pass began.
    if (report.sequence_available && !report.retry &&
        clipboard.wait_for_change(watcher.state().last_sequence, stop)) {
      continue;
    }
    if (stop.stop_requested() || !pause(CLIPBOARD_WATCH_INTERVAL_MS)) return;
  }
}

namespace {

// The watcher thread's body: passes for the life of the process.
void clipboard_watcher_thread_main(ClipboardWatcher& watcher, platform::Clipboard& clipboard, core::Clock& clock) {
  clipboard_watcher_loop(watcher, clipboard, std::stop_token{}, [&clock](std::int64_t ms) {
    clock.sleep_ms(ms);
    return true;
  });
}

}  // namespace

std::expected<void, std::error_code> spawn_clipboard_watcher(std::shared_ptr<storage::ClipboardRepository> repository,
                                                             const platform::Platform& platform,
                                                             HistoryChangedEmitter emit) {
  auto watcher = std::make_shared<ClipboardWatcher>(*repository, platform, std::move(emit));
  core::Clock& clock = platform.clock;
  platform::Clipboard& clipboard = platform.clipboard;
  return core::spawn_detached_thread(std::string(CLIPBOARD_WATCHER_THREAD_NAME),
                                     [repository = std::move(repository), watcher, &clock, &clipboard] {
                                       clipboard_watcher_thread_main(*watcher, clipboard, clock);
                                     });
}

}  // namespace marlovent::clipboard
