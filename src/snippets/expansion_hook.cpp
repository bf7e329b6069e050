/*
 * Turns raw key presses and mouse buttons into worker events and decides which keys the focused
 * application must not get. Control runs in a loop: on_key forwards events through the channel,
 * the worker writes SwallowFlags, and should_swallow reads them at the next key. swallowed_chords
 * works out the same decision ahead of time for an attached follower, which changed() informs when
 * the list differs.
 */
#include "snippets/expansion_hook.h"

#include "platform/vk.h"
#include "rescue/trigger_channel.h"

namespace marlovent::snippets {

namespace {

constexpr platform::Vk kV{0x56};
constexpr platform::Vk kKana{0x15};
constexpr platform::Vk kConvert{0x1C};
constexpr platform::Vk kNonconvert{0x1D};
constexpr platform::Vk kProcess{0xE5};
constexpr platform::Vk kPacket{0xE7};
constexpr platform::Vk kInsert{0x2D};
constexpr platform::Vk kDelete{0x2E};

bool is_ime_key(platform::Vk vk) {
  return vk == kKana || vk == kConvert || vk == kNonconvert || vk == kProcess || vk == kPacket;
}

// Keys that move the caret or change the text around it: what was typed
// before them is no longer what stands before the caret.
bool moves_caret(platform::Vk vk) {
  using namespace platform;
  return vk == VK_LEFT || vk == VK_RIGHT || vk == VK_HOME || vk == VK_END || vk == VK_PRIOR || vk == VK_NEXT ||
         vk == kDelete || vk == kInsert;
}

}  // namespace

// Shift does not count, so capitals and shifted symbols can still be translated as text.
bool is_modifier_chord(const platform::KeyEvent& event) {
  if (platform::is_ctrl_key(event.vk) || platform::is_alt_key(event.vk) || platform::is_win_key(event.vk)) return true;
  return event.held.ctrl || event.held.alt || event.held.win;
}

std::optional<TextExpansionKeyEvent> translate_key(const platform::KeyEvent& event) {
  using namespace platform;
  // Tested first, so Ctrl+Backspace resets the typed text instead of counting as one erased
  // character.
  if (is_modifier_chord(event) || event.repeats_unseen) return KeyReset{};
  const Vk vk = event.vk;
  if (vk == VK_BACK) return KeyBackspace{};
  if (vk == VK_TAB) return KeyConfirm{TextExpansionConfirmKey::Tab};
  if (vk == VK_RETURN) return KeyConfirm{TextExpansionConfirmKey::Enter};
  if (vk == VK_SPACE) return KeyConfirm{TextExpansionConfirmKey::Space};
  if (vk == VK_ESCAPE) return KeyEscape{};
  if (vk == VK_UP) return KeyMove{-1};
  if (vk == VK_DOWN) return KeyMove{+1};
  if (is_ime_key(vk) || moves_caret(vk)) return KeyReset{};
  if (event.ch && *event.ch >= 0x20 && !(*event.ch >= 0x7F && *event.ch <= 0x9F)) return KeyChar{*event.ch};
  return std::nullopt;
}

std::optional<TextExpansionKeyEvent> translate_mouse(const platform::MouseEvent& event) {
  using platform::MouseMsg;
  if (event.injected) return std::nullopt;
  if (event.msg == MouseMsg::LeftDown || event.msg == MouseMsg::RightDown || event.msg == MouseMsg::MiddleDown) {
    return KeyReset{};
  }
  return std::nullopt;
}

bool should_swallow(const platform::KeyEvent& event, const SwallowFlags& flags) {
  if (!flags.candidates_visible.load() || is_modifier_chord(event)) return false;
  using namespace platform;
  if (event.vk == VK_TAB) return flags.tab_confirms.load();
  if (event.vk == VK_RETURN) return flags.enter_confirms.load();
  return event.vk == VK_ESCAPE || event.vk == VK_UP || event.vk == VK_DOWN;
}

std::vector<platform::Chord> swallowed_chords(const SwallowFlags& flags) {
  using namespace platform;
  std::vector<Chord> chords;
  // Asks should_swallow itself, so the two cannot drift apart. With the list shown and just
  // tab_confirms set, Tab, Escape, Up and Down qualify, with and without Shift: 8 chords.
  for (const Vk key : {VK_TAB, VK_RETURN, VK_ESCAPE, VK_UP, VK_DOWN}) {
    for (const Mods mods : {Mods{}, Mods{.shift = true}}) {
      if (should_swallow(KeyEvent{.vk = key, .held = mods}, flags)) chords.push_back(Chord{key, mods});
    }
  }
  return chords;
}

void SwallowFlags::attach(std::function<void(std::vector<platform::Chord>)> follow) {
  {
    std::lock_guard lock(follow_mutex_);
    follow_ = std::move(follow);
    followed_.reset();
  }
  // Runs after the lock is released, since changed() takes the same non-recursive mutex. The reset
  // above makes a new follower hear the current list even if it is unchanged or empty.
  changed();
}

void SwallowFlags::changed() {
  // Still held while follow_ runs, so the follower must not call attach or changed.
  std::lock_guard lock(follow_mutex_);
  if (!follow_) return;
  auto chords = swallowed_chords(*this);
  if (followed_ == chords) return;
  followed_ = chords;
  follow_(std::move(chords));
}

bool TextExpansionHook::on_key(const platform::KeyEvent& event) {
  // Skipping injected keys keeps synthetic input from counting as typed text.
  if (!event.down || event.injected) return false;
  // Decided before the key is sent, because the worker may change the flags in response. A
  // swallowed key still goes to the worker.
  const bool swallow = should_swallow(event, flags_);
  if (event.vk == kV && event.held.ctrl) rescue::send_work_snapshot_trigger(rescue::WorkSnapshotCaptureReason::Paste);
  if (event.vk == platform::VK_RETURN) rescue::send_work_snapshot_trigger(rescue::WorkSnapshotCaptureReason::Enter);
  if (auto translated = translate_key(event)) keys_.send(*translated);
  return swallow;
}

void TextExpansionHook::on_mouse(const platform::MouseEvent& event) {
  if (auto translated = translate_mouse(event)) keys_.send(*translated);
}

}  // namespace marlovent::snippets
