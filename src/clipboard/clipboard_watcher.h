#pragma once

// The one place where copies made anywhere on the desktop enter the
// history. A pass reads the sequence number, skips when nothing changed,
// else reads the first kind of content that is there (file list, image,
// rich text, plain text; an image offered beside a plain text that is not
// blank counts as that text), drops an exact repeat of the previous capture and
// hands the rest to the store, which decides what it keeps. After a pass in
// which the store inserted or refreshed an item, the pages are told.
//
// `run_pass` is one pass without its pause, for tests and benchmarks;
// `clipboard_watcher_loop` adds the wait between passes;
// `run_clipboard_watcher_thread` is that loop as the watcher's own thread
// runs it, which setup starts and stops with the program.
//
// The loop reads on its own thread and stores on a second one
// (`CLIPBOARD_SAVER_THREAD_NAME`): another program may replace its copy a
// few milliseconds after making it, and a read that waited for the store to
// finish the copy before (or for a list query holding the store) would find
// only the later one.
//
// When a copy the store kept dies with its program (the clipboard is left
// with no owner), the newest item is put back on the clipboard in the forms
// it was stored in, so that a paste elsewhere still finds it. A copy the
// store refused (a privacy rule, an ignored program) is not brought back.
//
// Between passes the loop sleeps until the platform reports the next
// change, so copies made in quick succession are each read from their own
// owner before the next replaces it. Where the platform cannot report
// changes (sequence 0, or no means to wait), and after a pass that must be
// retried without a change, it pauses CLIPBOARD_WATCH_INTERVAL_MS.

#include <atomic>
#include <cstdint>
#include "core/expected.h"
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "clipboard/flood_guard.h"
#include "clipboard/pending_captures.h"
#include "codec/clipboard_image.h"
#include "core/json.h"
#include "core/event_kind.h"
#include "clipboard/own_writes.h"
#include "history/rich_text_payload.h"
#include "platform/platform.h"
#include "storage/clipboard_repository.h"

namespace marlovent::clipboard {

inline constexpr std::int64_t CLIPBOARD_WATCH_INTERVAL_MS = 850;
// While the disk has no room, how often the saver looks whether it has more
// than when the last save was refused; only then is the copy saved again,
// or after CLIPBOARD_ROOM_RETRY_MS whatever the disk says (a quota, which
// the disk's free space does not show, may have room again).
inline constexpr std::int64_t CLIPBOARD_ROOM_POLL_MS = 2000;
// Less room than this at start is a full disk: a copy's row and the log
// frames it writes need more.
inline constexpr std::uint64_t CLIPBOARD_ROOM_MIN_BYTES = 64 * 1024;
inline constexpr std::int64_t CLIPBOARD_ROOM_RETRY_MS = 60000;
inline constexpr std::uint64_t IMAGE_FINGERPRINT_MAX_PIXELS = 20'000'000;
inline constexpr core::EventKind<core::NoPayload> CLIPBOARD_HISTORY_CHANGED_EVENT{"clipboard-history-changed"};
inline constexpr std::string_view CLIPBOARD_WATCHER_THREAD_NAME = "marlovent-clipboard-watcher";
inline constexpr std::string_view CLIPBOARD_SAVER_THREAD_NAME = "marlovent-clipboard-saver";
// Sent when copies start being lost to a full disk (or a data folder that
// may not be written) and when a copy is stored again: {"diskFull": true,
// "folder": "<data folder>", "readOnly": null} (the disk is full),
// "readOnly": "file_system" or "permission" (the store opened for reading
// for that cause), or {"diskFull": false, "folder": null, "readOnly": null}.
// Never once per lost copy.
struct ClipboardSaveStatus {
  bool disk_full = false;
  std::optional<std::string> folder;
  std::optional<std::string> read_only;
};
constexpr auto describe(const ClipboardSaveStatus*) {
  return core::record("ClipboardSaveStatus", core::field("diskFull", &ClipboardSaveStatus::disk_full),
                      core::field("folder", &ClipboardSaveStatus::folder),
                      core::field("readOnly", &ClipboardSaveStatus::read_only));
}
inline constexpr core::EventKind<ClipboardSaveStatus> CLIPBOARD_SAVE_STATUS_EVENT{"clipboard-save-status"};
// Sent once per copy that is too large to keep: {"kind": "text"} (a text or
// rich text beyond HISTORY_TEXT_MAX_CHARS, or one whose data alone is
// larger than any text that can be kept) or {"kind": "image"} (beyond the
// pixels or the bytes an image item may have) or {"kind": "unreadable"} (its
// program handed it over in time in no form the store could keep).
struct ClipboardCopyTooLarge {
  std::string kind;
};
constexpr auto describe(const ClipboardCopyTooLarge*) {
  return core::record("ClipboardCopyTooLarge", core::field("kind", &ClipboardCopyTooLarge::kind));
}
inline constexpr core::EventKind<ClipboardCopyTooLarge> CLIPBOARD_COPY_TOO_LARGE_EVENT{"clipboard-copy-too-large"};
// Sent once when a program's copies stop being stored because it copies
// faster than a person does (clipboard/flood_guard.h): {"source": "<its
// name>"}, or null for a copy whose program is unknown.
struct ClipboardSourcePaused {
  std::optional<std::string> source;
};
constexpr auto describe(const ClipboardSourcePaused*) {
  return core::record("ClipboardSourcePaused", core::field("source", &ClipboardSourcePaused::source));
}
inline constexpr core::EventKind<ClipboardSourcePaused> CLIPBOARD_SOURCE_PAUSED_EVENT{"clipboard-source-paused"};
// The largest CF_UNICODETEXT block a kept text can come from: every
// character two UTF-16 units, and the NUL.
inline constexpr std::size_t CAPTURE_TEXT_READ_MAX_BYTES = 50'000 * 4 + 2;

struct ClipboardWatchState {
  std::uint32_t last_sequence = 0;
  bool sequence_known = false;
  std::optional<std::string> last_fingerprint;
};

// What one pass did, as its log line says it.
struct WatchPassReport {
  bool skipped = false;
  std::string kind;  // empty when skipped
  bool saved = false;
  bool sequence_available = false;
  // Something on offer could not be read or stored, or its source is
  // paused: the next pass comes after a pause, and runs even if nothing
  // changes.
  bool retry = false;
};

// "text:0:0:<sha256>".
std::string text_fingerprint(std::string_view text);
// "file:0:0:<sha256 of the sorted, normalised list>".
std::string file_list_fingerprint(const std::vector<std::filesystem::path>& paths);
// Each path with "/" as "\" and ASCII letters lowered.
std::vector<std::string> normalize_fingerprint_paths(const std::vector<std::filesystem::path>& paths);
// "image:W:H:<sha256 of the pixels>", or "image:oversize:W:H:BYTES" above
// IMAGE_FINGERPRINT_MAX_PIXELS.
std::string image_fingerprint(const codec::ClipboardImage& image);
// "rich_text:0:0:<sha256 of text, NUL, html, NUL, rtf>".
std::string rich_text_fingerprint(const history::RichTextClipboardContent& content);
inline constexpr std::string_view FILE_UNREADABLE_FINGERPRINT = "file:unreadable";

// Tells the pages that the history changed; false when that failed, which
// the watcher ignores.
using HistoryChangedEmitter = std::function<bool(std::string_view event, const core::Json& payload)>;

// What the store made of a capture.
enum class StoreOutcome { Saved, Ignored, Failed };

// Copies are not being stored: the disk that holds `folder` has no room,
// or (cause) the folder may not be written.
struct DiskFullNotice {
  std::filesystem::path folder;
  storage::WriteRefusal cause = storage::WriteRefusal::DiskFull;
  friend bool operator==(const DiskFullNotice&, const DiskFullNotice&) = default;
};

// The payload of CLIPBOARD_SAVE_STATUS_EVENT; none: copies are stored again.
core::Json save_status_payload(const std::optional<DiskFullNotice>& notice);

// Told the same changes as the pages, on the thread that stores.
using DiskFullListener = std::function<void(const std::optional<DiskFullNotice>&)>;
// Told true when a copy was too large to keep (on the reading thread), and
// false when a copy was stored after that (on the storing thread).
using TooLargeListener = std::function<void(bool)>;

class ClipboardWatcher {
 public:
  // `own_writes`, when given, names the texts the program put on the
  // clipboard for itself; the watcher keeps none of them.
  ClipboardWatcher(storage::ClipboardRepository& repository, const platform::Platform& platform,
                   HistoryChangedEmitter emit, std::shared_ptr<OwnClipboardWrites> own_writes = nullptr);

  // One pass: read, then store on this thread.
  WatchPassReport run_pass();

  // The reading half of a pass: the report (never `saved`) and the content
  // still to be stored, if any. The state moves on as if the store took it.
  struct ReadPass {
    WatchPassReport report;
    std::optional<PendingCapture> pending;
  };
  ReadPass read_pass();
  // The storing half: saves, and tells the pages when an item was stored;
  // for a turn of a copy whose owner went (`owner_gone_from`), offers the
  // newest item again instead and answers Ignored.
  // Safe to call on another thread than read_pass, one thread at a time.
  // The first copy a full disk refuses, and the first stored after that,
  // also send CLIPBOARD_SAVE_STATUS_EVENT and tell `on_disk_full`.
  StoreOutcome store(const PendingCapture& capture);
  // Set before the passes begin.
  void on_disk_full(DiskFullListener listener) { on_disk_full_ = std::move(listener); }
  void on_copy_too_large(TooLargeListener listener) { on_too_large_ = std::move(listener); }
  // Once `on_disk_full` is set, before the passes: a store opened for
  // reading (the disk had no room, or the folder may not be written), or
  // one on a disk with less than CLIPBOARD_ROOM_MIN_BYTES left, gives the
  // notice at once, so the page and the tray say it before any copy is lost.
  void report_room_at_start();
  // Whether the last failed store was refused for want of room and no copy
  // was stored since.
  const std::optional<DiskFullNotice>& disk_full() const { return disk_full_; }
  // The pass's log line, once the store has answered.
  void log_pass(core::Mono start, std::string_view kind, bool saved, bool sequence_available);

  const ClipboardWatchState& state() const { return state_; }

 private:
  struct Capture;

  PendingCapture pending(std::string_view kind, PendingCapture::Content content);

  Capture capture_file_list();
  Capture capture_image();
  std::optional<Capture> capture_rich_text();
  Capture capture_text();
  bool is_repeat(const std::string& fingerprint);
  // No format a pass reads other than text is offered.
  bool nothing_else_on_offer();
  // A picture offered beside a plain text that is not blank: a table or a
  // drawing with words (spreadsheet cells), whose words are what is kept.
  bool text_beside_image();
  void copy_too_large(std::string_view kind);
  // The copy read at `sequence` goes nowhere: none of it is kept for its
  // program either.
  void refuse(ReadPass& pass, std::uint32_t sequence, std::string_view kind, core::Mono start);
  // Whether an excluded program is among those a windowless owner copies for.
  storage::RepositoryResult<bool> kin_excluded(const PendingCapture& capture);
  void set_disk_full(std::optional<DiskFullNotice> notice);
  // The notice of a copy not stored, with the store's cause.
  DiskFullNotice not_stored_notice() const;
  void offer_newest_again(const PendingCapture& turn);

  storage::ClipboardRepository& repository_;
  platform::Clipboard& clipboard_;
  platform::Desktop& desktop_;
  platform::Processes& processes_;
  core::Clock& clock_;
  HistoryChangedEmitter emit_;
  std::shared_ptr<OwnClipboardWrites> own_writes_;
  ClipboardWatchState state_;
  // What the clipboard told of the copy this pass reads.
  platform::CopyFacts facts_;
  FloodGuard flood_;
  // The sequence number at which the content of the last fingerprint was
  // handed to the store (a repeat keeps it); 0 when no content is.
  std::uint32_t content_sequence_ = 0;
  DiskFullListener on_disk_full_;
  TooLargeListener on_too_large_;
  // A copy was too large and none was stored since; both threads.
  std::atomic<bool> too_large_told_{false};
  // Touched by the storing thread only.
  std::optional<DiskFullNotice> disk_full_;
  // The sequence number of the copy the store kept last, if the copy it was
  // handed last is that one.
  std::optional<std::uint32_t> stored_sequence_;
};

// The pause between passes where no change can be awaited; false ends the
// loop.
using WatchPause = std::function<bool(std::int64_t ms)>;

// Passes until `stop` is requested or `pause` says to end, each followed by
// the wait for the next change, or by the pause.
void clipboard_watcher_loop(ClipboardWatcher& watcher, platform::Clipboard& clipboard, std::stop_token stop,
                            const WatchPause& pause);

// The watcher's thread as the program runs it: names the calling thread
// CLIPBOARD_WATCHER_THREAD_NAME and runs the loop until `stop`. Setup starts
// it on a thread of its own that stops with the program.
void run_clipboard_watcher_thread(ClipboardWatcher& watcher, platform::Clipboard& clipboard, std::stop_token stop,
                                  const WatchPause& pause);

}  // namespace marlovent::clipboard
