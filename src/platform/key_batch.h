#pragma once

// Sending a batch of synthetic keys without ever leaving one held down.

#include <cstddef>
#include <span>

#include "platform/input.h"

namespace marlovent::platform {

// Sends `events` as one batch. When the input facility drops part of it,
// every key (or UTF-16 unit) whose down event got through without its up
// event is released at once, the latest first, so that a half-sent Ctrl+V
// never leaves Ctrl pressed for the user's next keystroke. Answers how many
// events of `events` were accepted.
std::size_t send_releasing(Input& input, std::span<const InputEvent> events);

}  // namespace marlovent::platform
