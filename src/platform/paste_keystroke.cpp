#include "platform/paste_keystroke.h"

#include "platform/vk.h"

namespace marlovent::platform {

std::array<InputEvent, 4> paste_keystroke(Desktop& desktop, Clipboard& clipboard, Wnd target) {
  const PasteKeys keys = desktop.paste_keys(target);
  if (keys == PasteKeys::ShiftInsert) {
    // A desktop without a primary selection pastes the clipboard on the
    // same key, so a refusal changes nothing worth reporting.
    (void)clipboard.share_as_primary();
  }
  if (keys != PasteKeys::CtrlV) {
    return {InputEvent::key_down(VK_SHIFT), InputEvent::key_down(VK_INSERT), InputEvent::key_up(VK_INSERT),
            InputEvent::key_up(VK_SHIFT)};
  }
  return {InputEvent::key_down(VK_CONTROL), InputEvent::key_down(VK_V), InputEvent::key_up(VK_V),
          InputEvent::key_up(VK_CONTROL)};
}

}  // namespace marlovent::platform
