#pragma once

// The paste keys through the desktop's remote-desktop portal, where the
// compositor gives clients no virtual keyboard of their own: the desktop
// asks the person once whether Marlovent may type, and its keys then reach
// the window that has the focus. The portal's restore token lets a later
// start skip the question; it is a grant, so it is kept in a file only the
// person can read and never written to any log.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/expected.h"
#include "platform/input.h"
#include "platform/wayland/portal_bus.h"

namespace marlovent::platform::wayland {

// The token file: read back, and replaced by the token of each new grant.
class PortalTokenStore {
 public:
  explicit PortalTokenStore(std::filesystem::path path) : path_(std::move(path)) {}
  std::optional<std::string> load() const;
  bool store(std::string_view token) const;
  void forget() const;

 private:
  std::filesystem::path path_;
};

class PortalKeyboard final : public Input {
 public:
  // An error when the portal offers no keyboard. The session is asked for
  // at once, so that the desktop's question comes at start rather than in
  // the middle of a paste; until it is granted, keys are not accepted.
  static core::Expected<std::unique_ptr<PortalKeyboard>, std::string> connect(std::unique_ptr<PortalBus> bus,
                                                                            PortalTokenStore tokens);
  ~PortalKeyboard() override;

  std::size_t send(std::span<const InputEvent> events) override;

 private:
  struct State;
  explicit PortalKeyboard(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace marlovent::platform::wayland
