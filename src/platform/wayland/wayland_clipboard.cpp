#include "platform/wayland/wayland_clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "core/unique_fd.h"
#include "platform/clip_types.h"
#include "platform/clipboard_keeper.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace marlovent::platform::wayland {

namespace {

// The same patience as with an X selection owner: no data for this long
// fails a read, and a whole read may take at most the overall time.
constexpr int kIdleTimeoutMs = 1000;
constexpr auto kOverallTimeout = std::chrono::seconds(30);
constexpr auto kBrokenCheck = std::chrono::seconds(2);

// Programs that copy text offer these names too, and some paste only from
// one of them.
constexpr std::string_view kPlainTextTypes[] = {"text/plain", "TEXT", "STRING"};

bool is_plain_text_alias(std::string_view type) {
  return std::ranges::find(kPlainTextTypes, type) != std::end(kPlainTextTypes);
}

bool contains(const std::vector<std::string>& types, std::string_view type) {
  return std::ranges::find(types, type) != types.end();
}

std::vector<std::string> served_types(const std::map<Fmt, std::string>& blocks) {
  std::vector<std::string> types = served_targets(blocks);
  if (blocks.contains(Fmt::CF_UNICODETEXT)) {
    for (const std::string_view alias : kPlainTextTypes) types.emplace_back(alias);
  }
  return types;
}

// Writes `data` to a reader of ours or another program's on a thread of
// its own, so that a reader that stalls never holds up the event thread.
void serve(core::UniqueFd fd, std::optional<std::string> data) {
  std::thread([fd = std::move(fd), data = std::move(data)]() mutable {
    // A reader that closes early must not end the program.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    if (!data) return;
    std::string_view rest = *data;
    while (!rest.empty()) {
      const ssize_t wrote = ::write(fd.get(), rest.data(), rest.size());
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return;
      rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
  }).detach();
}

}  // namespace

struct WaylandClipboard::Offer {
  WaylandSession* session = nullptr;
  zwlr_data_control_offer_v1* proxy = nullptr;
  // Complete once the offer is named as a selection.
  std::vector<std::string> types;
  std::mutex mutex;
  std::optional<bool> local_files;
  std::optional<bool> secret;

  ~Offer() {
    if (proxy == nullptr) return;
    auto* p = proxy;
    session->post([p] { zwlr_data_control_offer_v1_destroy(p); });
  }
};

struct WaylandClipboard::Source {
  WaylandClipboard* owner = nullptr;
  zwlr_data_control_source_v1* proxy = nullptr;
  std::shared_ptr<const std::map<Fmt, std::string>> blocks;
};

namespace {

void offer_type(void* data, zwlr_data_control_offer_v1*, const char* type) {
  static_cast<WaylandClipboard::Offer*>(data)->types.emplace_back(type);
}
constexpr zwlr_data_control_offer_v1_listener kOfferListener{&offer_type};

}  // namespace

struct SourceListener {
  static void send(void* data, zwlr_data_control_source_v1*, const char* type, std::int32_t fd) {
    core::UniqueFd out(fd);
    const auto* source = static_cast<WaylandClipboard::Source*>(data);
    const std::string_view asked = type;
    serve(std::move(out), served_data(*source->blocks, is_plain_text_alias(asked) ? kTextPlainUtf8 : asked));
  }
  static void cancelled(void* data, zwlr_data_control_source_v1*) {
    auto* source = static_cast<WaylandClipboard::Source*>(data);
    source->owner->source_cancelled(source);
  }
  static constexpr zwlr_data_control_source_v1_listener kListener{&send, &cancelled};
};

struct DeviceListener {
  static void data_offer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    auto* self = static_cast<WaylandClipboard*>(data);
    auto state = std::make_shared<WaylandClipboard::Offer>();
    state->session = &self->session_;
    state->proxy = offer;
    zwlr_data_control_offer_v1_add_listener(offer, &kOfferListener, state.get());
    self->announced_[offer] = std::move(state);
  }
  static void selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    static_cast<WaylandClipboard*>(data)->selection_changed(offer);
  }
  static void finished(void* data, zwlr_data_control_device_v1*) {
    auto* self = static_cast<WaylandClipboard*>(data);
    {
      std::lock_guard lock(self->mutex_);
      self->finished_ = true;
    }
    self->changed_.notify_all();
  }
  static void primary_selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    auto* self = static_cast<WaylandClipboard*>(data);
    // Not read: held only so that the offer object is destroyed in turn.
    self->primary_ = self->adopt(offer);
  }
  static constexpr zwlr_data_control_device_v1_listener kListener{&data_offer, &selection, &finished,
                                                                  &primary_selection};
};

class WaylandClipboard::Session final : public ClipHandle {
 public:
  explicit Session(WaylandClipboard& owner) : owner_(owner), offer_(owner.current_offer()) {
    std::lock_guard lock(owner_.mutex_);
    owned_ = owner_.owned_;
  }
  // Closing ends a write: its formats become visible together, and the
  // sequence has moved on by the time the session is gone.
  ~Session() override {
    if (!emptied_) return;
    auto blocks = std::make_shared<const std::map<Fmt, std::string>>(std::move(pending_));
    if (owner_.session_.call([&] { owner_.publish(blocks, false); })) (void)owner_.session_.sync();
  }

  Block read(Fmt format, std::size_t cap) override {
    if (owned_) {
      const auto found = owned_->find(format);
      return apply_cap(found == owned_->end() ? std::nullopt : std::optional(found->second), cap);
    }
    if (!offer_) return std::nullopt;
    for (const std::string_view target : read_targets(format)) {
      if (!contains(offer_->types, target)) continue;
      if (format == Fmt::CF_HDROP && target == kUriList && !owner_.names_local_files(offer_)) continue;
      auto data = owner_.receive(offer_, std::string(target), transfer_limit(format, cap));
      if (!data) return std::unexpected(data.error());
      if (!*data) continue;
      if (auto block = block_from_target(format, target, **data)) return apply_cap(std::move(block), cap);
    }
    return std::nullopt;
  }

  bool empty() override {
    if (!write_lock_) write_lock_.emplace(owner_.write_mutex_);
    emptied_ = !owner_.session_.broken();
    pending_.clear();
    return emptied_;
  }

  bool set(Fmt format, std::string bytes) override {
    if (!emptied_) return false;
    pending_[format] = std::move(bytes);
    return true;
  }

 private:
  WaylandClipboard& owner_;
  std::shared_ptr<Offer> offer_;
  std::shared_ptr<const std::map<Fmt, std::string>> owned_;
  std::optional<std::unique_lock<std::mutex>> write_lock_;
  std::map<Fmt, std::string> pending_;
  bool emptied_ = false;
};

core::Expected<std::unique_ptr<WaylandClipboard>, std::string> WaylandClipboard::attach(WaylandSession& session) {
  if (session.seat() == nullptr) return std::unexpected(std::string("the compositor has no seat"));
  const auto binding = bind_data_control(session);
  if (!binding) return std::unexpected(std::string("the compositor offers no clipboard manager protocol"));
  std::unique_ptr<WaylandClipboard> clipboard(new WaylandClipboard(session, *binding));
  clipboard->device_ = get_data_device(*binding, session.seat());
  zwlr_data_control_device_v1_add_listener(clipboard->device_, &DeviceListener::kListener, clipboard.get());
  // The selection that is there already arrives in answer.
  if (!session.roundtrip()) return std::unexpected(std::string("the Wayland compositor did not answer"));
  return clipboard;
}

WaylandClipboard::WaylandClipboard(WaylandSession& session, const DataControlBinding& binding)
    : session_(session), binding_(binding), manager_(binding.manager) {}

WaylandClipboard::~WaylandClipboard() {
  // The session outlives its groups and drops their objects itself; the
  // sources' listeners must not reach us meanwhile.
  session_.call([this] {
    for (Source* source : {owned_source_, primary_source_}) {
      if (source == nullptr) continue;
      zwlr_data_control_source_v1_destroy(source->proxy);
      delete source;
    }
    owned_source_ = primary_source_ = nullptr;
    zwlr_data_control_device_v1_destroy(device_);
    zwlr_data_control_manager_v1_destroy(manager_);
  });
}

std::shared_ptr<WaylandClipboard::Offer> WaylandClipboard::adopt(zwlr_data_control_offer_v1* offer) {
  if (offer == nullptr) return nullptr;
  auto found = announced_.find(offer);
  if (found == announced_.end()) return nullptr;
  auto state = std::move(found->second);
  announced_.erase(found);
  return state;
}

void WaylandClipboard::selection_changed(zwlr_data_control_offer_v1* offer) {
  auto state = adopt(offer);
  // The protocol says only that the selection is now empty: its owner quit,
  // destroyed its source, or a program cleared it. Only a selection of ours
  // is known to have been cleared on purpose, since we are still here to
  // serve it. The compositor cancels the source it replaces before it tells
  // of the new selection (wlroots and KWin both do).
  const bool ours_cleared = std::exchange(ours_replaced_, false);
  std::shared_ptr<Offer> previous;
  {
    std::lock_guard lock(mutex_);
    ownerless_ = state == nullptr && current_ != nullptr && !ours_cleared;
    previous = std::exchange(current_, std::move(state));
    ++sequence_;
    if (sequence_ == 0) ++sequence_;
  }
  changed_.notify_all();
}

void WaylandClipboard::source_cancelled(Source* source) {
  zwlr_data_control_source_v1_destroy(source->proxy);
  if (source == owned_source_) {
    owned_source_ = nullptr;
    ours_replaced_ = true;
    std::lock_guard lock(mutex_);
    owned_.reset();
  }
  if (source == primary_source_) primary_source_ = nullptr;
  delete source;
}

void WaylandClipboard::publish(std::shared_ptr<const std::map<Fmt, std::string>> blocks, bool primary) {
  auto* source = new Source{this, create_data_source(binding_), blocks};
  zwlr_data_control_source_v1_add_listener(source->proxy, &SourceListener::kListener, source);
  for (const std::string& type : served_types(*blocks)) zwlr_data_control_source_v1_offer(source->proxy, type.c_str());
  if (primary) {
    if (primary_source_ != nullptr) {
      zwlr_data_control_source_v1_destroy(primary_source_->proxy);
      delete primary_source_;
    }
    primary_source_ = source;
    zwlr_data_control_device_v1_set_primary_selection(device_, source->proxy);
    return;
  }
  // The compositor cancels the source it replaces; ours is forgotten now so
  // that its cancel no longer counts.
  if (owned_source_ != nullptr) owned_source_ = nullptr;
  owned_source_ = source;
  {
    std::lock_guard lock(mutex_);
    owned_ = std::move(blocks);
  }
  zwlr_data_control_device_v1_set_selection(device_, source->proxy);
}

std::shared_ptr<WaylandClipboard::Offer> WaylandClipboard::current_offer() {
  std::lock_guard lock(mutex_);
  return current_;
}

bool WaylandClipboard::ownerless() {
  std::lock_guard lock(mutex_);
  return ownerless_;
}

std::uint32_t WaylandClipboard::sequence() {
  std::lock_guard lock(mutex_);
  return sequence_;
}

bool WaylandClipboard::wait_for_change(std::uint32_t seen, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // A compositor that goes away tells nobody: the connection is looked at
  // now and then, so that no waiter (our keeper above all) outlives it.
  while (!finished_ && !session_.broken() && !stop.stop_requested()) {
    if (changed_.wait_for(lock, stop, kBrokenCheck, [&] { return sequence_ != seen || finished_; })) break;
  }
  return sequence_ != seen;
}

bool WaylandClipboard::names_local_files(const std::shared_ptr<Offer>& offer) {
  {
    std::lock_guard lock(offer->mutex);
    if (offer->local_files) return *offer->local_files;
  }
  auto list = receive(offer, std::string(kUriList), 16 * 1024 * 1024);
  const bool local = list && *list && !local_paths_of_uri_list(**list).empty();
  std::lock_guard lock(offer->mutex);
  offer->local_files = local;
  return local;
}

bool WaylandClipboard::marked_secret(const std::shared_ptr<Offer>& offer) {
  if (!contains(offer->types, kPasswordManagerHint)) return false;
  {
    std::lock_guard lock(offer->mutex);
    if (offer->secret) return *offer->secret;
  }
  const bool secret =
      hint_marks_secret(receive(offer, std::string(kPasswordManagerHint), kPasswordManagerHintMaxBytes));
  std::lock_guard lock(offer->mutex);
  offer->secret = secret;
  return secret;
}

CopyFacts WaylandClipboard::facts() {
  CopyFacts facts;
  {
    std::lock_guard lock(mutex_);
    if (owned_) return facts;
  }
  const auto offer = current_offer();
  if (offer) facts.secret = marked_secret(offer);
  return facts;
}

bool WaylandClipboard::available(Fmt format) {
  {
    std::lock_guard lock(mutex_);
    if (owned_) return owned_->contains(format);
  }
  const auto offer = current_offer();
  if (!offer) return false;
  const bool files = format == Fmt::CF_HDROP && !contains(offer->types, kGnomeCopiedFiles) &&
                     contains(offer->types, kUriList) && names_local_files(offer);
  return format_offered(offer->types, files, format);
}

core::Expected<std::optional<std::string>, ClipError> WaylandClipboard::receive(const std::shared_ptr<Offer>& offer,
                                                                                const std::string& type,
                                                                                std::size_t max_bytes) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(ClipError::Unreadable);
  core::UniqueFd in(ends[0]);
  core::UniqueFd out(ends[1]);
  // The request carries a copy of the write end; ours closes once it is
  // sent, so the end of the owner's data reads as the end of the pipe.
  const bool sent = session_.call([&] {
    zwlr_data_control_offer_v1_receive(offer->proxy, type.c_str(), out.get());
    out.reset();
  });
  if (!sent) return std::unexpected(ClipError::Unreadable);
  std::string data;
  const auto deadline = std::chrono::steady_clock::now() + kOverallTimeout;
  char chunk[65536];
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) return std::unexpected(ClipError::TimedOut);
    pollfd ready{in.get(), POLLIN, 0};
    const int polled = ::poll(&ready, 1, kIdleTimeoutMs);
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) return std::unexpected(ClipError::TimedOut);
    if (polled < 0) return std::unexpected(ClipError::Unreadable);
    const ssize_t got = ::read(in.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(ClipError::Unreadable);
    if (got == 0) break;
    data.append(chunk, static_cast<std::size_t>(got));
    // Oversized data is refused as soon as it passes the cap, never cut.
    if (data.size() > max_bytes) return std::unexpected(ClipError::TooLarge);
  }
  return std::optional<std::string>(std::move(data));
}

std::unique_ptr<ClipHandle> WaylandClipboard::open() { return std::make_unique<Session>(*this); }

bool WaylandClipboard::owns() {
  std::lock_guard lock(mutex_);
  return owned_ != nullptr;
}

void WaylandClipboard::hand_over() {
  std::lock_guard write(write_mutex_);
  std::shared_ptr<const std::map<Fmt, std::string>> blocks;
  {
    std::lock_guard lock(mutex_);
    blocks = owned_;
  }
  if (blocks && !blocks->empty()) (void)start_clipboard_keeper(*blocks);
}

bool WaylandClipboard::share_as_primary() {
  std::lock_guard write(write_mutex_);
  std::shared_ptr<const std::map<Fmt, std::string>> blocks;
  {
    std::lock_guard lock(mutex_);
    blocks = owned_;
  }
  if (!blocks || !binding_.primary_selection()) return false;
  return session_.call([&] { publish(blocks, true); });
}

}  // namespace marlovent::platform::wayland
