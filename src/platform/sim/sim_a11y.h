#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/a11y.h"
#include "platform/sim/gate.h"

namespace marlovent::platform::sim {

// What the accessibility API reports for the focused field.
struct SimA11yScript {
  bool unavailable = false;
  // nullopt: no element has focus.
  std::optional<ElementProps> element{};
  std::optional<std::string> value{};
  std::optional<std::string> document{};
  std::optional<std::string> legacy{};
  std::optional<Rect> caret{};
  // The fields the focus left, oldest first, each with its text; the
  // first context that asks takes one from the desktop's own list.
  struct LeftField {
    ElementProps element;
    std::optional<std::string> document;
  };
  std::vector<LeftField> left{};
};

// Each open() takes the script as it is then. While the gate is closed,
// focused() hangs, as a stuck accessibility call does.
class SimA11y final : public A11y {
 public:
  core::Expected<std::unique_ptr<A11yContext>, A11yFail> open() override;

  void script(SimA11yScript script);
  Gate& hang();
  // The max_chars of every document_text call.
  std::vector<std::size_t> document_requests() const;

 private:
  class Context;

  mutable std::mutex mutex_;
  SimA11yScript script_;
  Gate hang_;
  std::vector<std::size_t> document_requests_;
};

}  // namespace marlovent::platform::sim
