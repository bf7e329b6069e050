#include "clipboard/clipboard_watcher.h"

#include <algorithm>
#include <limits>
#include <thread>
#include <type_traits>
#include <utility>

#include "clipboard/clipboard_access.h"
#include "clipboard/clipboard_formats.h"
#include "clipboard/clipboard_output.h"
#include "clipboard/source_app.h"
#include "clipboard/pending_captures.h"
#include "core/named_thread.h"
#include "core/perf_log.h"
#include "core/sha256.h"
#include "core/time.h"
#include "core/utf8.h"
#include "history/payloads.h"
#include "history/privacy_rules.h"
#include "history/save_gate.h"
#include "history/save_pipelines.h"
#include "storage/disk_full.h"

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

// The clipboard as a write into it sees it when its owner has gone: a copy
// a program makes meanwhile wins over ours.
class WhileOwnerless final : public platform::Clipboard {
 public:
  explicit WhileOwnerless(platform::Clipboard& clipboard) : clipboard_(clipboard) {}
  std::uint32_t sequence() override { return clipboard_.sequence(); }
  bool ownerless() override { return clipboard_.ownerless(); }
  bool available(platform::Fmt format) override { return clipboard_.available(format); }
  std::unique_ptr<platform::ClipHandle> open() override { return clipboard_.open_while_ownerless(); }
  bool share_as_primary() override { return clipboard_.share_as_primary(); }

 private:
  platform::Clipboard& clipboard_;
};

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

// The branch a pass took and what it read for the store.
struct ClipboardWatcher::Capture {
  std::string_view kind;
  std::optional<PendingCapture> pending;
  bool text_read_failed = false;
  // The text read failed only because the clipboard has none.
  bool text_absent = false;
  // This copy is not to be read again: its owner did not answer in time, or
  // it is too large to keep.
  bool settled = false;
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

PendingCapture ClipboardWatcher::pending(std::string_view kind, PendingCapture::Content content) {
  PendingCapture capture;
  capture.kind = std::string(kind);
  capture.content = std::move(content);
  clipboard_.describe_owner(facts_);
  if (auto source = copy_source_app(facts_, desktop_, processes_)) {
    capture.source_app = std::move(source->process);
    capture.source_app_name = std::move(source->name);
  }
  capture.source_kin = copy_source_kin(facts_, processes_);
  // A copy of nobody known counts against no source: unrelated programs
  // would pause each other.
  if (facts_.owner_tracked && facts_.owner_pid != 0) {
    capture.flood_source = "pid:" + std::to_string(facts_.owner_pid);
  } else if (capture.source_app) {
    capture.flood_source = "app:" + *capture.source_app;
  }
  capture.copied_at = core::now_rfc3339_ms(clock_);
  return capture;
}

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
  capture.pending = pending(capture.kind, std::move(**paths));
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
  core::log_perf_event("clipboard_image_fingerprint", core::elapsed_ms(start, clock_.mono()),
                       {{"pixel_count", std::to_string(pixels.value_or(std::numeric_limits<std::uint64_t>::max()))},
                        {"byte_count", std::to_string(image->rgba.size())}});
  if (is_repeat(print)) return capture;
  capture.pending = pending(capture.kind, std::move(*image));
  return capture;
}

std::optional<ClipboardWatcher::Capture> ClipboardWatcher::capture_rich_text() {
  const core::Mono start = clock_.mono();
  auto content = read_rich_text_clipboard(clipboard_);
  if (!content) {
    core::log_perf_event("clipboard_rich_text_read", core::elapsed_ms(start, clock_.mono()), {{"found", "false"}});
    return std::nullopt;
  }
  core::log_perf_event(
      "clipboard_rich_text_read", core::elapsed_ms(start, clock_.mono()),
      {{"found", "true"}, {"has_html", flag(content->html.has_value())}, {"has_rtf", flag(content->rtf.has_value())}});
  Capture capture;
  capture.kind = "rich_text";
  // The store would keep it in no form; the person is told instead.
  if (core::char_count(content->plain_text) > history::HISTORY_TEXT_MAX_CHARS) {
    if (!is_repeat(rich_text_fingerprint(*content))) copy_too_large("text");
    capture.kind = "too_large";
    return capture;
  }
  if (is_repeat(rich_text_fingerprint(*content))) return capture;
  capture.pending = pending(capture.kind, std::move(*content));
  return capture;
}

ClipboardWatcher::Capture ClipboardWatcher::capture_text() {
  Capture capture;
  const core::Mono start = clock_.mono();
  auto text = read_clipboard_text_within(clipboard_, CAPTURE_TEXT_READ_MAX_BYTES);
  if (!text && text.error() == platform::ClipError::TooLarge) {
    core::log_perf_event("clipboard_text_read", core::elapsed_ms(start, clock_.mono()), {{"too_large", "true"}});
    state_.last_fingerprint.reset();
    copy_too_large("text");
    capture.kind = "too_large";
    capture.settled = true;
    return capture;
  }
  if (!text || !*text) {
    core::log_perf_event("clipboard_text_read", core::elapsed_ms(start, clock_.mono()), {{"error", "true"}});
    state_.last_fingerprint.reset();
    capture.kind = "empty_or_unreadable";
    capture.text_read_failed = true;
    capture.text_absent = text.has_value();
    capture.settled = !text && text.error() == platform::ClipError::TimedOut;
    // Its program did not hand it over in time, in no form: nothing is
    // kept, and the person hears of it as of a copy too large.
    if (capture.settled) copy_too_large("unreadable");
    return capture;
  }
  const std::size_t chars = core::char_count(**text);
  core::log_perf_event("clipboard_text_read", core::elapsed_ms(start, clock_.mono()),
                       {{"char_count", std::to_string(chars)}});
  capture.kind = "text";
  const std::string fingerprint = text_fingerprint(**text);
  if (is_repeat(fingerprint)) return capture;
  if (chars > history::HISTORY_TEXT_MAX_CHARS) {
    copy_too_large("text");
    capture.kind = "too_large";
    return capture;
  }
  if (own_writes_ && own_writes_->claim(fingerprint, clock_.mono())) return capture;
  capture.pending = pending(capture.kind, std::move(**text));
  return capture;
}

DiskFullNotice ClipboardWatcher::not_stored_notice() const {
  // A store opened for reading keeps the cause it was opened for: a write
  // it refuses is no news about room.
  const storage::WriteRefusal cause =
      repository_.opened_for_reading() ? repository_.reading_cause() : storage::WriteRefusal::DiskFull;
  return DiskFullNotice{repository_.database_path().parent_path(), cause};
}

void ClipboardWatcher::report_room_at_start() {
  if (repository_.opened_for_reading()) {
    set_disk_full(not_stored_notice());
    return;
  }
  // An open that only reads succeeds on a full disk too; the first copy
  // would fail. Told at once, as a store opened for reading is.
  const auto room = storage::available_bytes(repository_.database_path().parent_path());
  if (room && *room < CLIPBOARD_ROOM_MIN_BYTES) set_disk_full(not_stored_notice());
}

storage::RepositoryResult<bool> ClipboardWatcher::kin_excluded(const PendingCapture& capture) {
  if (capture.source_kin.empty()) return false;
  auto protection = history::read_bool_setting(repository_);
  if (!protection) return std::unexpected(std::move(protection.error()));
  if (!*protection) return false;
  for (const std::string& process : capture.source_kin) {
    auto excluded = history::is_excluded_source_app(repository_, process);
    if (!excluded) return std::unexpected(std::move(excluded.error()));
    if (*excluded) return true;
  }
  return false;
}

StoreOutcome ClipboardWatcher::store(const PendingCapture& capture) {
  if (capture.owner_gone_from) {
    offer_newest_again(capture);
    return StoreOutcome::Ignored;
  }
  stored_sequence_.reset();
  // Read before its source was paused.
  if (!capture.flood_source.empty() && flood_.paused(capture.flood_source, clock_.mono())) {
    clipboard_.decline(capture.sequence);
    return StoreOutcome::Ignored;
  }
  if (auto excluded = kin_excluded(capture); !excluded) {
    return StoreOutcome::Failed;
  } else if (*excluded) {
    clipboard_.decline(capture.sequence);
    return StoreOutcome::Ignored;
  }
  // A store opened for reading writes once the disk has room again.
  if (auto writing = repository_.reopen_for_writing(); !writing) {
    if (storage::is_disk_full(writing.error())) set_disk_full(not_stored_notice());
    return StoreOutcome::Failed;
  }
  const history::SourceOnRefresh on_refresh =
      capture.own_write ? history::SourceOnRefresh::Keep : history::SourceOnRefresh::Renew;
  const auto outcome = std::visit(
      [&](const auto& content) -> storage::RepositoryResult<history::SaveOutcome> {
        using T = std::decay_t<decltype(content)>;
        if constexpr (std::is_same_v<T, codec::ClipboardImage>) {
          return history::save_image(repository_, content.width, content.height, content.rgba, capture.source_app,
                                     capture.copied_at, capture.source_app_name, on_refresh);
        } else if constexpr (std::is_same_v<T, history::RichTextClipboardContent>) {
          return history::save_rich_text(repository_, content, capture.source_app, capture.source_app_name, on_refresh);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return history::save_text(repository_, content, capture.source_app, capture.copied_at,
                                    capture.source_app_name, on_refresh);
        } else {
          return history::save_file_paths(repository_, content, capture.source_app, capture.source_app_name,
                                          on_refresh);
        }
      },
      capture.content);
  if (!outcome) {
    // Another failure (a lock held too long) says nothing about room, so a
    // notice already given stands.
    if (storage::is_disk_full(outcome.error())) set_disk_full(not_stored_notice());
    return StoreOutcome::Failed;
  }
  if (*outcome != history::SaveOutcome::Saved) {
    clipboard_.decline(capture.sequence);
    return StoreOutcome::Ignored;
  }
  stored_sequence_ = capture.sequence;
  set_disk_full(std::nullopt);
  if (!capture.flood_source.empty() && flood_.added(capture.flood_source, clock_.mono())) {
    const std::optional<std::string> label = capture.source_app_name ? capture.source_app_name : capture.source_app;
    core::log_perf_event("clipboard_source_paused", 0.0, {{"source", label.value_or("")}});
    if (emit_) (void)emit_(CLIPBOARD_SOURCE_PAUSED_EVENT.name, CLIPBOARD_SOURCE_PAUSED_EVENT.payload({label}));
  }
  if (too_large_told_.exchange(false) && on_too_large_) on_too_large_(false);
  if (emit_) (void)emit_(CLIPBOARD_HISTORY_CHANGED_EVENT.name, CLIPBOARD_HISTORY_CHANGED_EVENT.payload());
  return StoreOutcome::Saved;
}

void ClipboardWatcher::set_disk_full(std::optional<DiskFullNotice> notice) {
  if (notice == disk_full_) return;
  disk_full_ = std::move(notice);
  if (emit_) (void)emit_(CLIPBOARD_SAVE_STATUS_EVENT.name, save_status_payload(disk_full_));
  if (on_disk_full_) on_disk_full_(disk_full_);
}

void ClipboardWatcher::offer_newest_again(const PendingCapture& turn) {
  if (stored_sequence_ != turn.owner_gone_from || *turn.owner_gone_from == 0) return;
  // A copy made since stands.
  if (clipboard_.sequence() != turn.sequence || !clipboard_.ownerless()) return;
  auto id = history::read_newest_item_id(repository_);
  if (!id || !*id) return;
  auto payload = history::read_paste_payload(repository_, **id);
  if (!payload) return;
  WhileOwnerless clipboard(clipboard_);
  const bool offered = set_clipboard_payload(clipboard, *payload).has_value();
  core::log_perf_event("clipboard_owner_gone", 0.0, {{"offered_again", flag(offered)}});
}

void ClipboardWatcher::copy_too_large(std::string_view kind) {
  too_large_told_ = true;
  if (emit_)
    (void)emit_(CLIPBOARD_COPY_TOO_LARGE_EVENT.name, CLIPBOARD_COPY_TOO_LARGE_EVENT.payload({std::string(kind)}));
  if (on_too_large_) on_too_large_(true);
}

core::Json save_status_payload(const std::optional<DiskFullNotice>& notice) {
  if (!notice) return CLIPBOARD_SAVE_STATUS_EVENT.payload({false, std::nullopt, std::nullopt});
  std::optional<std::string> read_only;
  if (notice->cause == storage::WriteRefusal::ReadOnlyFileSystem) read_only = "file_system";
  if (notice->cause == storage::WriteRefusal::NoPermission) read_only = "permission";
  return CLIPBOARD_SAVE_STATUS_EVENT.payload({true, notice->folder.string(), std::move(read_only)});
}

void ClipboardWatcher::log_pass(core::Mono start, std::string_view kind, bool saved, bool sequence_available) {
  core::log_perf_event("clipboard_watcher_loop", core::elapsed_ms(start, clock_.mono()),
                       {{"skipped", "false"},
                        {"kind", std::string(kind)},
                        {"saved", flag(saved)},
                        {"sequence_available", flag(sequence_available)}});
}

ClipboardWatcher::ReadPass ClipboardWatcher::read_pass() {
  const core::Mono start = clock_.mono();
  const std::uint32_t sequence = clipboard_.sequence();
  ReadPass pass;
  pass.report.sequence_available = sequence != 0;
  if (sequence != 0 && state_.sequence_known && sequence == state_.last_sequence) {
    core::log_perf_event("clipboard_watcher_loop", core::elapsed_ms(start, clock_.mono()),
                         {{"skipped", "true"}, {"reason", "sequence_unchanged"}});
    pass.report.skipped = true;
    return pass;
  }

  // The copy of the pass before died with its program: nothing to read,
  // but the storer may bring the copy back. The fingerprint stays, so that
  // the copy brought back is not taken for a new one.
  if (sequence != 0 && clipboard_.ownerless()) {
    PendingCapture turn;
    turn.kind = "owner_gone";
    turn.content = std::string();
    turn.owner_gone_from = content_sequence_;
    turn.sequence = sequence;
    turn.pass_start = start;
    turn.sequence_available = true;
    state_.last_sequence = sequence;
    state_.sequence_known = true;
    pass.report.kind = turn.kind;
    pass.pending = std::move(turn);
    return pass;
  }

  // A copy its owner marked as a secret is not read at all.
  facts_ = clipboard_.facts();
  if (facts_.secret) {
    refuse(pass, sequence, "secret", start);
    return pass;
  }

  const bool own_write_at_start = clipboard_.holds_own_write();
  Capture capture;
  if (clipboard_.available(platform::Fmt::CF_HDROP)) {
    capture = capture_file_list();
  } else {
    if (!text_beside_image()) capture = capture_image();
    if (capture.kind.empty()) {
      if (auto rich = capture_rich_text()) {
        capture = std::move(*rich);
      } else {
        capture = capture_text();
      }
    }
  }

  // The owner changed while the pass read: the data may be the newer
  // copy's, so the newer copy's word on secrets stands too.
  if (capture.pending && sequence != 0 && clipboard_.sequence() != sequence && clipboard_.facts().secret) {
    refuse(pass, sequence, "secret", start);
    return pass;
  }
  if (capture.pending && !capture.pending->flood_source.empty() &&
      flood_.paused(capture.pending->flood_source, clock_.mono())) {
    refuse(pass, sequence, "source_paused", start);
    // Each read of such an owner may be what makes its next copy: the
    // next pass waits its pause instead of answering at once.
    pass.report.retry = true;
    return pass;
  }

  pass.report.kind = std::string(capture.kind);
  if (capture.pending) {
    content_sequence_ = sequence;
  } else if (capture.text_read_failed || capture.kind == "file_unreadable" || capture.kind == "too_large") {
    content_sequence_ = 0;
  }
  state_.last_sequence = sequence;
  state_.sequence_known = sequence != 0 && (!capture.text_read_failed || capture.settled);
  pass.report.retry = capture.text_read_failed && !capture.settled && !(capture.text_absent && nothing_else_on_offer());
  if (capture.pending) {
    capture.pending->pass_start = start;
    capture.pending->sequence_available = pass.report.sequence_available;
    capture.pending->sequence = sequence;
    // Ours from before the reads to after them, with no copy between.
    capture.pending->own_write =
        own_write_at_start && clipboard_.holds_own_write() && clipboard_.sequence() == sequence;
    pass.pending = std::move(capture.pending);
  } else {
    log_pass(start, pass.report.kind, false, pass.report.sequence_available);
  }
  return pass;
}

void ClipboardWatcher::refuse(ReadPass& pass, std::uint32_t sequence, std::string_view kind, core::Mono start) {
  // The copy after it is new whatever it holds.
  state_.last_fingerprint.reset();
  content_sequence_ = 0;
  state_.last_sequence = sequence;
  state_.sequence_known = sequence != 0;
  clipboard_.decline(sequence);
  pass.pending.reset();
  pass.report.kind = std::string(kind);
  log_pass(start, pass.report.kind, false, pass.report.sequence_available);
}

WatchPassReport ClipboardWatcher::run_pass() {
  ReadPass pass = read_pass();
  if (!pass.pending) return pass.report;
  const StoreOutcome outcome = store(*pass.pending);
  pass.report.saved = outcome == StoreOutcome::Saved;
  log_pass(pass.pending->pass_start, pass.report.kind, pass.report.saved, pass.report.sequence_available);
  if (outcome == StoreOutcome::Failed) {
    // A store failure must not mark this content as handled: the next pass
    // reads it again and retries the save.
    state_.last_fingerprint.reset();
    state_.sequence_known = false;
    pass.report.retry = true;
  }
  return pass.report;
}

bool ClipboardWatcher::text_beside_image() {
  using platform::Fmt;
  if (!clipboard_.available(Fmt::CF_UNICODETEXT)) return false;
  if (!clipboard_.available(Fmt::PNG) && !clipboard_.available(Fmt::CF_DIBV5)) return false;
  auto text = read_clipboard_text_within(clipboard_, CAPTURE_TEXT_READ_MAX_BYTES);
  // Too large is words all the same: the text branch says so.
  if (!text) return text.error() == platform::ClipError::TooLarge;
  if (!*text || core::trim_unicode_whitespace(**text).empty()) return false;
  // Cells offered with a picture of themselves carry their words as HTML or
  // RTF too; a picture beside only a caption or its address is the picture.
  if (!clipboard_.available(Fmt::HTMLFormat) && !clipboard_.available(Fmt::RichTextFormat)) return false;
  auto handle = clipboard_.open();
  if (!handle) return false;
  auto html = read_clipboard_text_format(*handle, Fmt::HTMLFormat);
  auto rtf = read_clipboard_text_format(*handle, Fmt::RichTextFormat);
  handle.reset();
  return rich_parts_show_text(**text, html ? *html : std::nullopt, rtf ? *rtf : std::nullopt);
}

bool ClipboardWatcher::nothing_else_on_offer() {
  using platform::Fmt;
  for (const Fmt format : {Fmt::CF_HDROP, Fmt::PNG, Fmt::CF_DIBV5, Fmt::HTMLFormat, Fmt::RichTextFormat}) {
    if (clipboard_.available(format)) return false;
  }
  return true;
}

namespace {

// Less than this is no room for a copy: the store writes pages of 4 KiB
// to its log, its indexes and its full-text index, and the sizes the disk
// reports move by a few pages as other programs write.
constexpr std::uint64_t kRoomWorthATry = 64 * 1024;

// After a save the disk refused for want of room: waits until the disk has
// more room than it had then, or a newer copy waits, instead of saving
// again at once, which for an image means encoding it again each time.
// False when the pause says to end.
bool wait_for_room(const std::filesystem::path& folder, PendingCaptures& captures, const WatchPause& pause) {
  const auto before = storage::available_bytes(folder);
  for (std::int64_t waited = 0; waited < CLIPBOARD_ROOM_RETRY_MS; waited += CLIPBOARD_ROOM_POLL_MS) {
    if (!pause(CLIPBOARD_ROOM_POLL_MS)) return false;
    const auto now = storage::available_bytes(folder);
    if (!before || !now || *now > *before + kRoomWorthATry || captures.newer_waiting()) return true;
  }
  return true;
}

// Stores what the reader hands over, in order. A capture the store refuses
// with an error (a full disk, a lock held too long) is tried again for as
// long as it is the newest copy, so the last thing copied is kept in memory
// until the store takes it; an older one gets one more try and then gives
// way to the copies behind it. A try waits for a pause, or on a full disk
// for more room.
void save_captures(ClipboardWatcher& watcher, PendingCaptures& captures, const WatchPause& pause) {
  while (auto capture = captures.pop()) {
    StoreOutcome outcome = watcher.store(*capture);
    for (int attempt = 1; outcome == StoreOutcome::Failed; ++attempt) {
      if (attempt > 1 && captures.newer_waiting()) break;
      const bool waited = watcher.disk_full() ? wait_for_room(watcher.disk_full()->folder, captures, pause)
                                              : pause(CLIPBOARD_WATCH_INTERVAL_MS);
      if (!waited) {
        captures.close();
        return;
      }
      outcome = watcher.store(*capture);
    }
    watcher.log_pass(capture->pass_start, capture->kind, outcome == StoreOutcome::Saved, capture->sequence_available);
  }
}

}  // namespace

void clipboard_watcher_loop(ClipboardWatcher& watcher, platform::Clipboard& clipboard, std::stop_token stop,
                            const WatchPause& pause) {
  PendingCaptures captures;
  // Joined before `captures` goes: the saver drains what was read before the stop.
  std::jthread saver([&] {
    core::set_current_thread_name(std::string(CLIPBOARD_SAVER_THREAD_NAME));
    save_captures(watcher, captures, pause);
  });
  while (!stop.stop_requested()) {
    ClipboardWatcher::ReadPass pass = watcher.read_pass();
    if (pass.pending && !captures.push(std::move(*pass.pending))) break;
    // A change during the pass ends the wait at once: its sequence number
    // is the one read when the pass began.
    if (pass.report.sequence_available && !pass.report.retry &&
        clipboard.wait_for_change(watcher.state().last_sequence, stop)) {
      continue;
    }
    if (stop.stop_requested() || !pause(CLIPBOARD_WATCH_INTERVAL_MS)) break;
  }
  captures.close();
}

void run_clipboard_watcher_thread(ClipboardWatcher& watcher, platform::Clipboard& clipboard, std::stop_token stop,
                                  const WatchPause& pause) {
  core::set_current_thread_name(std::string(CLIPBOARD_WATCHER_THREAD_NAME));
  clipboard_watcher_loop(watcher, clipboard, std::move(stop), pause);
}

}  // namespace marlovent::clipboard
