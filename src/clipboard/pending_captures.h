#pragma once

// Copies read from the clipboard that the store has still to take, in the
// order they were read. The watcher reads on one thread and saves on
// another, so a copy that another program replaces a moment later is
// already in hand while an earlier one is still being stored.
//
// Bounded by count and by bytes so that a store that has stopped taking
// anything (a full disk) cannot grow the process: a push waits for room,
// except into an empty queue, which always takes one.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "codec/clipboard_image.h"
#include "core/clock.h"
#include "history/rich_text_payload.h"

namespace marlovent::clipboard {

struct PendingCapture {
  using Content = std::variant<std::vector<std::filesystem::path>, codec::ClipboardImage,
                               history::RichTextClipboardContent, std::string>;
  // The kind word of the pass that read it.
  std::string kind;
  Content content;
  std::optional<std::string> source_app;
  std::optional<std::string> source_app_name;
  // What the program itself had put on the clipboard: an item of the same
  // content keeps its source.
  bool own_write = false;
  // The programs a windowless owner may be copying for: the excluded
  // programs among them refuse the copy as if they owned it.
  std::vector<std::string> source_kin;
  // Whose copies count together against a flood: the owner's process where
  // the clipboard names it, else the source application; empty for none.
  std::string flood_source;
  // When it was read, as store timestamp text: the copy time of texts and images.
  std::string copied_at;
  // For the pass's log line, written once the store has answered.
  core::Mono pass_start{};
  bool sequence_available = false;
  // The clipboard's sequence number when it was read.
  std::uint32_t sequence = 0;
  // Not content but a turn for the storer: the copy read at this sequence
  // number lost its owner, and the newest item is to be offered again if
  // that copy is what it stored.
  std::optional<std::uint32_t> owner_gone_from;

  std::size_t byte_size() const;
};

class PendingCaptures {
 public:
  static constexpr std::size_t kMaxCount = 64;
  static constexpr std::size_t kMaxBytes = 256u * 1024 * 1024;

  // Waits for room; false once closed (the capture is dropped).
  bool push(PendingCapture capture);
  // The oldest capture, waiting for one; none once closed and drained.
  std::optional<PendingCapture> pop();
  // Whether a capture newer than the one last popped is waiting.
  bool newer_waiting() const;
  // Ends pushes; pops go on until the queue is empty.
  void close();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<PendingCapture> queue_;
  std::size_t bytes_ = 0;
  bool closed_ = false;
};

}  // namespace marlovent::clipboard
