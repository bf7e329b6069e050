/*
 * Keeps the clipboard's current types and a sequence number in step with the shell's
 * ClipboardChanged signal, and fetches data over the bus only when it is needed. Questions about
 * formats are answered from a snapshot of the types; a Handle reads against the snapshot it was
 * opened with, and gathers blocks that are published when it is destroyed. mutex_ guards the
 * remembered state and is not held during the bus calls for data, while write_mutex_ belongs to
 * one Handle for its whole life.
 */
#include "platform/gnome/gnome_clipboard.h"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/clip_types.h"

namespace marlovent::platform::gnome {

namespace {

// "&s" lends a pointer into the variant, so each text is copied before the caller releases the
// array.
std::vector<std::string> strings_of(GVariant* array) {
  std::vector<std::string> out;
  GVariantIter iter;
  g_variant_iter_init(&iter, array);
  const char* text = nullptr;
  while (g_variant_iter_next(&iter, "&s", &text)) out.emplace_back(text);
  return out;
}

bool has(const std::vector<std::string>& types, std::string_view type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace

// Picks the first preferred type among the targets the blocks can be served as: with both
// kImagePng and kTextPlainUtf8 there, the image wins. With none of the preferred ones the first
// target is used, and without targets there is no type.
std::optional<std::string> served_type(const std::map<Fmt, std::string>& blocks) {
  const auto targets = served_targets(blocks);
  // Files before an image before text: an item of files carries their
  // names as text too, and a picture its caption.
  for (std::string_view preferred : {kGnomeCopiedFiles, kImagePng, kTextPlainUtf8, kTextHtml, kTextRtf, kImageBmp}) {
    if (has(targets, preferred)) return std::string(preferred);
  }
  if (!targets.empty()) return targets.front();
  return std::nullopt;
}

class GnomeClipboard::Handle final : public ClipHandle {
 public:
  // Waits here while another handle is open, so a thread must let go of its handle before it opens
  // the next.
  Handle(GnomeClipboard& owner, Snapshot at) : owner_(owner), at_(std::move(at)), lock_(owner.write_mutex_) {}
  ~Handle() override {
    // lock_ is released after this body, so the write is finished before the next handle gets in.
    // The result is dropped: a true from set() means the block was stored, not that the shell took
    // it.
    if (writing_) (void)owner_.publish(blocks_);
  }

  Block read(Fmt format, std::size_t cap) override {
    // A marked secret reads as an absent format, not as an error, matching available().
    if (has(at_.types, kPasswordManagerHint)) return std::optional<std::string>();
    // The && keeps names_local_files(), which may have to fetch data, to file lists alone.
    if (!format_offered(at_.types, format == Fmt::CF_HDROP && owner_.names_local_files(at_), format))
      return std::optional<std::string>();
    // A target that is not offered or does not convert leads on to the next one; a failed or
    // oversized transfer ends the read.
    for (std::string_view target : read_targets(format)) {
      if (!has(at_.types, target)) continue;
      const std::size_t limit = transfer_limit(format, cap);
      auto data = owner_.receive(std::string(target), limit);
      if (!data) return std::unexpected(data.error());
      // receive() asks for one byte beyond the limit: with a limit of 100, a reply of 101 bytes is
      // too large and one of 100 passes.
      if (data->size() > limit) return std::unexpected(ClipError::TooLarge);
      auto block = block_from_target(format, target, *data);
      if (!block) continue;
      return apply_cap(std::move(block), cap);
    }
    return std::optional<std::string>();
  }

  bool empty() override {
    // Only this handle's state changes; the shell keeps its content until the handle is destroyed.
    writing_ = true;
    blocks_.clear();
    return true;
  }

  bool set(Fmt format, std::string bytes) override {
    if (!writing_) return false;
    blocks_[format] = std::move(bytes);
    return true;
  }

 private:
  GnomeClipboard& owner_;
  Snapshot at_;
  std::unique_lock<std::mutex> lock_;
  bool writing_ = false;
  std::map<Fmt, std::string> blocks_;
};

GnomeClipboard::GnomeClipboard(GnomeShellBus& bus) : bus_(bus) {
  // Subscribed before the first ClipboardTypes call, so that a change in between has a handler to
  // go to.
  bus_.subscribe("ClipboardChanged", [this](GVariant* params) {
    GVariant* types = nullptr;
    gboolean ours = FALSE;
    // "@as" hands over a reference of our own, released once the texts are copied.
    g_variant_get(params, "(@asb)", &types, &ours);
    changed(strings_of(types), ours != FALSE);
    g_variant_unref(types);
  });
  // What is on the clipboard as we start.
  if (auto answer = bus_.call("ClipboardTypes", nullptr, "(as)")) {
    GVariant* types = g_variant_get_child_value(answer->get(), 0);
    std::lock_guard lock(mutex_);
    types_ = strings_of(types);
    g_variant_unref(types);
  }
}

void GnomeClipboard::changed(std::vector<std::string> types, bool ours) {
  {
    std::lock_guard lock(mutex_);
    ownerless_ = types.empty();
    types_ = std::move(types);
    // Our own write moved the sequence on as it closed.
    if (!ours) ++sequence_;
  }
  // Wakes waiters for our own writes too; the condition in wait_for_change() sends them back to
  // sleep if the sequence stands still.
  changed_.notify_all();
}

GnomeClipboard::Snapshot GnomeClipboard::snapshot() {
  std::lock_guard lock(mutex_);
  return Snapshot{sequence_, types_};
}

std::uint32_t GnomeClipboard::sequence() {
  std::lock_guard lock(mutex_);
  return sequence_;
}

bool GnomeClipboard::wait_for_change(std::uint32_t seen, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // Gives the condition's value: false if stopped without a change, true if the sequence already
  // differs on entry.
  return changed_.wait(lock, stop, [&] { return sequence_ != seen; });
}

bool GnomeClipboard::ownerless() {
  std::lock_guard lock(mutex_);
  return ownerless_;
}

bool GnomeClipboard::available(Fmt format) {
  const auto at = snapshot();
  if (has(at.types, kPasswordManagerHint)) return false;
  return format_offered(at.types, format == Fmt::CF_HDROP && names_local_files(at), format);
}

bool GnomeClipboard::names_local_files(const Snapshot& at) {
  if (!has(at.types, kUriList)) return false;
  {
    std::lock_guard lock(mutex_);
    // The answer holds for one sequence; a new one makes it stale and the list is fetched again.
    if (local_files_ && local_files_->first == at.sequence) return local_files_->second;
  }
  const auto data = receive(std::string(kUriList), transfer_limit(Fmt::CF_HDROP, 1 << 20));
  const bool local = data && !local_paths_of_uri_list(*data).empty();
  std::lock_guard lock(mutex_);
  local_files_ = std::pair(at.sequence, local);
  return local;
}

std::unique_ptr<ClipHandle> GnomeClipboard::open() { return std::make_unique<Handle>(*this, snapshot()); }

core::Expected<std::string, ClipError> GnomeClipboard::receive(const std::string& type, std::size_t limit) {
  const auto asked = static_cast<std::uint32_t>(std::min<std::size_t>(limit + 1, 0xFFFF'FFFFu));
  auto answer = bus_.call("ReadClipboard", g_variant_new("(su)", type.c_str(), asked), "(ay)");
  if (!answer) {
    // The bus reports errors as text, so a timeout is recognised by how the message begins;
    // rewording it there changes the result here.
    return std::unexpected(answer.error().starts_with("timed out") ? ClipError::TimedOut : ClipError::Unreadable);
  }
  GVariant* bytes = g_variant_get_child_value(answer->get(), 0);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_variant_get_fixed_array(bytes, &size, 1));
  std::string out(data != nullptr ? data : "", size);
  g_variant_unref(bytes);
  return out;
}

bool GnomeClipboard::publish(const std::map<Fmt, std::string>& blocks) {
  const auto type = served_type(blocks);
  if (!type) return false;
  const auto data = served_data(blocks, *type);
  if (!data) return false;
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(say)"));
  g_variant_builder_add(&builder, "(s@ay)", type->c_str(),
                        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data->data(), data->size(), 1));
  {
    std::lock_guard lock(mutex_);
    // Counted before the call, since changed() skips changes marked as ours: one write takes the
    // sequence from 5 to 6, not to 7.
    ++sequence_;
  }
  changed_.notify_all();
  auto answer = bus_.call("SetClipboard", g_variant_new("(a(say))", &builder), "(b)");
  if (!answer) return false;
  gboolean set = FALSE;
  g_variant_get(answer->get(), "(b)", &set);
  return set != FALSE;
}

}  // namespace marlovent::platform::gnome
