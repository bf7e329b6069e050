#include "platform/x11/x11_clipboard.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/clip_types.h"
#include "platform/x11/x11_clipboard_keeper.h"
#include "platform/x11/x11_connection_holder.h"
#include "platform/x11/x11_owner.h"

namespace marlovent::platform::x11 {

namespace {

// Targets that ask the owner to do something or describe the selection
// rather than hold its data.
bool is_data_target(std::string_view target) {
  constexpr std::string_view kNotData[] = {"TARGETS",          "TIMESTAMP",       "MULTIPLE",     "DELETE",
                                           "INSERT_SELECTION", "INSERT_PROPERTY", "SAVE_TARGETS", "TEXT"};
  return std::find(std::begin(kNotData), std::end(kNotData), target) == std::end(kNotData);
}

// The data of every target a selection's owner offers, within a total
// budget; an owner that stops answering keeps what was read by then.
PrimaryTargets save_selection(const char* display_name, std::string_view selection) {
  constexpr std::size_t kBudget = 64 * 1024 * 1024;
  PrimaryTargets saved;
  auto reader = SelectionReader::open(display_name, selection);
  if (!reader) return saved;
  auto targets = reader->targets();
  if (!targets) return saved;
  std::size_t used = 0;
  for (const std::string& target : *targets) {
    if (!is_data_target(target) || saved.contains(target)) continue;
    auto data = reader->convert(target, kBudget - used);
    if (!data) break;
    if (!*data) continue;
    used += (*data)->bytes.size();
    saved.emplace(target, std::move((*data)->bytes));
  }
  return saved;
}

bool contains(const std::vector<std::string>& targets, std::string_view target) {
  return std::find(targets.begin(), targets.end(), target) != targets.end();
}

ClipError clip_error(TransferFailure failure) {
  switch (failure) {
    case TransferFailure::TimedOut: return ClipError::TimedOut;
    case TransferFailure::TooLarge: return ClipError::TooLarge;
    case TransferFailure::Broken: return ClipError::Unreadable;
  }
  return ClipError::Unreadable;
}

}  // namespace

class X11Clipboard::Session final : public ClipHandle {
 public:
  Session(X11Clipboard& owner, bool reclaim) : owner_(owner), reclaim_(reclaim) {}
  // Closing ends a write: its formats become visible together.
  ~Session() override {
    if (emptied_) owner_.owner_->commit();
    owner_.keep_reader(reader_);
  }

  Block read(Fmt format, std::size_t cap) override {
    if (owner_.owner_->owns()) return apply_cap(owner_.owner_->owned_block(format), cap);
    const std::uint32_t sequence = owner_.owner_->sequence();
    if (owner_.slow(sequence, format)) return std::unexpected(ClipError::TimedOut);
    auto offer = owner_.offer(reader_);
    if (!offer) return std::unexpected(failed(sequence, offer.error()));
    for (const std::string_view target : read_targets(format)) {
      if (!contains(offer->targets, target)) continue;
      // A connection only for a target that is there: most reads of a pass
      // ask for formats the owner does not offer.
      if (!reader_) reader_ = owner_.take_reader();
      if (!reader_) return std::unexpected(ClipError::Unreadable);
      auto data = reader_->convert(target, transfer_limit(format, cap));
      if (!data) {
        reader_.reset();
        return std::unexpected(failed(sequence, format, data.error()));
      }
      if (!*data) continue;
      // For TEXT the owner chose the encoding, and the type says which.
      const std::string_view as = target == kText ? std::string_view((*data)->type) : target;
      if (auto block = block_from_target(format, as, (*data)->bytes)) return apply_cap(std::move(block), cap);
    }
    return std::nullopt;
  }

  bool empty() override {
    if (!write_lock_) write_lock_.emplace(owner_.write_mutex_);
    emptied_ = reclaim_ ? owner_.owner_->reclaim() : owner_.owner_->acquire();
    return emptied_;
  }

  bool set(Fmt format, std::string bytes) override {
    if (!emptied_) return false;
    return owner_.owner_->publish(format, std::move(bytes));
  }

 private:
  ClipError failed(std::uint32_t sequence, TransferFailure failure) {
    if (failure == TransferFailure::TimedOut) owner_.mark_slow(sequence);
    return clip_error(failure);
  }
  // A rich part the owner could not render in time (a large document as
  // HTML) says little of its plain text, which may still come at once; any
  // other format that times out marks the whole copy.
  ClipError failed(std::uint32_t sequence, Fmt format, TransferFailure failure) {
    const bool rich = format == Fmt::HTMLFormat || format == Fmt::RichTextFormat;
    if (failure == TransferFailure::TimedOut) {
      owner_.mark_slow(sequence, rich ? std::optional<Fmt>(format) : std::nullopt);
    }
    return clip_error(failure);
  }

  X11Clipboard& owner_;
  const bool reclaim_;
  std::optional<SelectionReader> reader_;
  std::optional<std::unique_lock<std::mutex>> write_lock_;
  bool emptied_ = false;
};

core::Expected<std::unique_ptr<X11Clipboard>, std::string> X11Clipboard::connect(
    std::optional<std::string> display_name) {
  auto owner = SelectionOwner::start(display_name ? display_name->c_str() : nullptr);
  if (!owner) return std::unexpected(std::move(owner.error()));
  return std::unique_ptr<X11Clipboard>(new X11Clipboard(std::move(display_name), std::move(*owner)));
}

X11Clipboard::X11Clipboard(std::optional<std::string> display_name, std::unique_ptr<SelectionOwner> owner)
    : display_name_(std::move(display_name)), owner_(std::move(owner)) {}

std::uint32_t X11Clipboard::sequence() { return owner_->sequence(); }

bool X11Clipboard::share_as_primary() {
  // What the user selected goes back to PRIMARY once the terminal has read
  // ours, so it is saved first, every target of it (a selection is only
  // ever asked for, and its owner lets it go when we take it).
  std::optional<PrimaryTargets> before;
  if (!owner_->owns_primary()) before = save_selection(display(), "PRIMARY");
  // Not while a write of ours is still adding formats.
  std::lock_guard lock(write_mutex_);
  return owner_->share_primary(std::move(before));
}

bool X11Clipboard::offered(const Offer& offer, Fmt format) {
  return format_offered(offer.targets, offer.local_files, format);
}

core::Expected<X11Clipboard::Offer, TransferFailure> X11Clipboard::offer(std::optional<SelectionReader>& reader) {
  const std::uint32_t sequence = owner_->sequence();
  {
    std::lock_guard lock(offer_mutex_);
    // 0: no owner-change count, so nothing can be cached.
    if (sequence != 0 && offer_ && offer_->sequence == sequence) return *offer_;
  }
  if (slow(sequence)) return std::unexpected(TransferFailure::TimedOut);
  if (!reader) reader = take_reader();
  if (!reader) return std::unexpected(TransferFailure::Broken);
  auto targets = reader->targets();
  if (!targets) {
    reader.reset();
    if (targets.error() == TransferFailure::TimedOut) mark_slow(sequence);
    return std::unexpected(targets.error());
  }
  Offer fresh;
  fresh.sequence = sequence;
  fresh.targets = std::move(*targets);
  if (!contains(fresh.targets, kGnomeCopiedFiles) && contains(fresh.targets, kUriList)) {
    auto list = reader->convert(kUriList, 16 * 1024 * 1024);
    if (!list) {
      reader.reset();
      if (list.error() == TransferFailure::TimedOut) mark_slow(sequence);
      // Too long for a file list: whatever it is, no files.
      if (list.error() != TransferFailure::TooLarge) return std::unexpected(list.error());
    }
    fresh.local_files = list && *list && !local_paths_of_uri_list((*list)->bytes).empty();
  }
  fresh.facts.owner_tracked = true;
  if (reader) fresh.facts.owner_pid = selection_holder_pid(reader->display(), reader->selection());
  if (contains(fresh.targets, kPasswordManagerHint)) {
    Block hint = std::unexpected(ClipError::Unreadable);
    if (reader) {
      auto data = reader->convert(kPasswordManagerHint, kPasswordManagerHintMaxBytes);
      if (!data) {
        reader.reset();
        hint = std::unexpected(clip_error(data.error()));
      } else {
        hint = *data ? Block(std::optional<std::string>((**data).bytes)) : Block(std::nullopt);
      }
    }
    fresh.facts.secret = hint_marks_secret(hint);
  }
  std::lock_guard lock(offer_mutex_);
  offer_ = fresh;
  return fresh;
}

bool X11Clipboard::wait_for_change(std::uint32_t seen, std::stop_token stop) {
  return owner_->wait_for_change(seen, std::move(stop));
}

bool X11Clipboard::ownerless() { return owner_->ownerless(); }

CopyFacts X11Clipboard::facts() {
  if (owner_->owns()) {
    CopyFacts ours;
    ours.owner_tracked = true;
    const std::uint32_t kept_for = owner_->kept_for_pid();
    ours.owner_pid = kept_for != 0 ? kept_for : static_cast<std::uint32_t>(::getpid());
    return ours;
  }
  std::optional<SelectionReader> reader;
  auto current = offer(reader);
  keep_reader(reader);
  if (!current) {
    // No word from the owner: nobody is credited with what it holds.
    CopyFacts unknown;
    unknown.owner_tracked = true;
    return unknown;
  }
  return current->facts;
}

void X11Clipboard::describe_owner(CopyFacts& facts) {
  if (!facts.owner_tracked || facts.owner_pid == 0) return;
  std::optional<SelectionReader> reader = take_reader();
  if (!reader) return;
  // A helper that forked into the background holds the connection its
  // gone parent made: the copy is that helper's, and through it its kin's.
  auto holders = holders_of_connection_made_by(reader->display(), facts.owner_pid);
  if (!holders.certain.empty()) facts.owner_pid = holders.certain.front();
  facts.possible_owners = std::move(holders.possible);
  SelectionHolder holder{facts.owner_pid, false, std::nullopt};
  describe_holder(reader->display(), holder);
  keep_reader(reader);
  facts.owner_windowless = holder.windowless;
  facts.owner_class = std::move(holder.window_class);
}

void X11Clipboard::decline(std::uint32_t sequence) { owner_->decline(sequence); }

void X11Clipboard::hand_over() {
  std::lock_guard lock(write_mutex_);
  if (!owner_->owns()) return;
  std::map<Fmt, std::string> blocks;
  for (const Fmt format : kAllFormats) {
    if (auto block = owner_->owned_block(format)) blocks.emplace(format, std::move(*block));
  }
  if (!blocks.empty()) (void)start_clipboard_keeper(blocks, keeper_program_);
}

bool X11Clipboard::available(Fmt format) {
  if (owner_->owns()) return owner_->owns_format(format);
  std::optional<SelectionReader> reader;
  auto current = offer(reader);
  keep_reader(reader);
  return current && offered(*current, format);
}

std::optional<SelectionReader> X11Clipboard::take_reader() {
  {
    std::lock_guard lock(reader_mutex_);
    if (spare_reader_) return std::exchange(spare_reader_, std::nullopt);
  }
  auto opened = SelectionReader::open(display());
  if (!opened) return std::nullopt;
  return std::move(*opened);
}

void X11Clipboard::keep_reader(std::optional<SelectionReader>& reader) {
  if (!reader) return;
  std::lock_guard lock(reader_mutex_);
  if (!spare_reader_) spare_reader_ = std::move(reader);
  reader.reset();
}

std::unique_ptr<ClipHandle> X11Clipboard::open() { return std::make_unique<Session>(*this, false); }

std::unique_ptr<ClipHandle> X11Clipboard::open_while_ownerless() { return std::make_unique<Session>(*this, true); }

bool X11Clipboard::slow(std::uint32_t sequence, std::optional<Fmt> format) {
  std::lock_guard lock(offer_mutex_);
  if (sequence == 0 || slow_sequence_ != sequence) return false;
  return slow_formats_.empty() || (format && slow_formats_.contains(*format));
}

void X11Clipboard::mark_slow(std::uint32_t sequence, std::optional<Fmt> format) {
  std::lock_guard lock(offer_mutex_);
  if (slow_sequence_ != sequence) {
    slow_sequence_ = sequence;
    slow_formats_.clear();
    if (!format) return;
  } else if (slow_formats_.empty()) {
    return;  // the whole copy is slow already
  }
  if (format) {
    slow_formats_.insert(*format);
  } else {
    slow_formats_.clear();
  }
}

}  // namespace marlovent::platform::x11
