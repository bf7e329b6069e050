#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/vk.h"

namespace marlovent::platform {

// One synthetic keyboard event: a virtual key, or one UTF-16 code unit typed
// as text regardless of the keyboard layout (a character outside the BMP is
// two units, each with its own down and up).
struct InputEvent {
  enum class Kind : std::uint8_t { Key, Unit };

  Kind kind = Kind::Key;
  std::uint16_t code = 0;
  bool up = false;

  static constexpr InputEvent key_down(Vk v) { return {Kind::Key, v.code, false}; }
  static constexpr InputEvent key_up(Vk v) { return {Kind::Key, v.code, true}; }
  static constexpr InputEvent unit_down(char16_t u) { return {Kind::Unit, u, false}; }
  static constexpr InputEvent unit_up(char16_t u) { return {Kind::Unit, u, true}; }

  constexpr Vk vk() const { return Vk{code}; }
  constexpr char16_t unit() const { return static_cast<char16_t>(code); }
  friend constexpr bool operator==(const InputEvent&, const InputEvent&) = default;
};

class Input {
 public:
  Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  virtual ~Input() = default;

  // Injects the batch in order, not interleaved with other input. Answers
  // how many events were accepted, counted in these events; fewer than the
  // batch means the rest was dropped.
  virtual std::size_t send(std::span<const InputEvent> events) = 0;
};

}  // namespace marlovent::platform
