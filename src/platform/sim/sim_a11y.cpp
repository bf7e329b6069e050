/*
 * Plays scripted accessibility answers. Each context works on its own copy of the script taken at
 * open(), so a later script() call does not change its texts, while left() draws from the owner's
 * current queue, shared by all contexts. The owner must outlive its contexts, which keep a
 * reference to it.
 */
#include "platform/sim/sim_a11y.h"

#include "core/utf8.h"

namespace marlovent::platform::sim {

class SimA11y::Context final : public A11yContext {
 public:
  Context(SimA11y& owner, SimA11yScript script) : owner_(owner), script_(std::move(script)) {}

  core::Expected<ElementProps, A11yFail> focused() override {
    owner_.hang_.pass();
    if (!script_.element) return std::unexpected(A11yFail::NoFocusedElement);
    return *script_.element;
  }

  core::Expected<ElementProps, A11yFail> left() override {
    // Passed before the lock is taken: a thread held here with the mutex would block open(),
    // script() and document_requests() too.
    owner_.hang_.pass();
    std::lock_guard lock(owner_.mutex_);
    auto& queue = owner_.script_.left;
    if (queue.empty()) return std::unexpected(A11yFail::NoFocusedElement);
    // The text reads now refer to the field taken.
    script_.value = std::nullopt;
    script_.legacy = std::nullopt;
    script_.caret = std::nullopt;
    // Only the document text comes with the queued field; the other reads answer nothing from now
    // on.
    script_.document = std::move(queue.front().document);
    ElementProps props = std::move(queue.front().element);
    queue.erase(queue.begin());
    return props;
  }

  std::optional<std::string> value_text() override { return script_.value; }

  std::optional<std::string> document_text(std::size_t max_chars) override {
    {
      std::lock_guard lock(owner_.mutex_);
      // Recorded even when there is no document to return.
      owner_.document_requests_.push_back(max_chars);
    }
    if (!script_.document) return std::nullopt;
    const std::string& text = *script_.document;
    // The limit counts characters but substr counts bytes, so it is converted first.
    return text.substr(0, core::byte_offset_of_char(text, max_chars));
  }

  std::optional<std::string> legacy_value() override { return script_.legacy; }

  std::optional<Rect> caret() override { return script_.caret; }

 private:
  SimA11y& owner_;
  SimA11yScript script_;
};

core::Expected<std::unique_ptr<A11yContext>, A11yFail> SimA11y::open() {
  std::lock_guard lock(mutex_);
  if (script_.unavailable) return std::unexpected(A11yFail::UiaUnavailable);
  return std::make_unique<Context>(*this, script_);
}

void SimA11y::script(SimA11yScript script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

Gate& SimA11y::hang() { return hang_; }

std::vector<std::size_t> SimA11y::document_requests() const {
  std::lock_guard lock(mutex_);
  return document_requests_;
}

}  // namespace marlovent::platform::sim
