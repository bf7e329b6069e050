/*
 * Builds command calls whose replies and emitted events stay in memory for a test to inspect.
 * make_call ties a reply to a shared answer slot and flag, which a command may fill from another
 * thread; wait_for_answer polls the flag before the slot is read. The recorder's two lists share
 * one mutex, and readers get copies.
 */
#include "support/call_recorder.h"

#include <thread>

namespace marlovent::test_support {

bool RecordingApp::emit_all(const std::string& event, const core::Json& payload) {
  std::lock_guard lock(mutex_);
  events_.emplace_back(event, payload);
  return true;
}

bool RecordingApp::emit_to(const std::string& label, const std::string& event, const core::Json& payload) {
  std::lock_guard lock(mutex_);
  // Label "main" with event "saved" is stored as "main:saved", in the same list as broadcasts.
  events_.emplace_back(label + ":" + event, payload);
  return true;
}

bool RecordingApp::send(std::uint32_t channel_id, const core::Json& message) {
  std::lock_guard lock(mutex_);
  messages_.emplace_back(channel_id, message);
  return true;
}

std::vector<std::pair<std::string, core::Json>> RecordingApp::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::pair<std::uint32_t, core::Json>> RecordingApp::channel_messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

RecordedCall make_call(std::string name, commands::CallArgs args, std::shared_ptr<commands::AppHandle> app,
                       std::string label) {
  auto answer = std::make_shared<std::optional<Answer>>();
  auto answered = std::make_shared<std::atomic<bool>>(false);
  commands::Reply reply(
      [answer, answered](std::string json) {
        *answer = Answer{true, std::move(json)};
        // Stored after the slot is written; the release pairs with the acquire load in
        // wait_for_answer, so a waiter that sees true also sees the whole answer.
        answered->store(true, std::memory_order_release);
      },
      [answer, answered](std::string message) {
        *answer = Answer{false, std::move(message)};
        answered->store(true, std::memory_order_release);
      });
  // It must be owned by a shared_ptr, because channels() calls shared_from_this().
  if (!app) app = std::make_shared<RecordingApp>();
  return RecordedCall{commands::CommandCall{std::move(name), std::move(args), std::move(label), std::move(app),
                                            std::move(reply)},
                      answer, answered};
}

bool wait_for_answer(const RecordedCall& call, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!call.answered->load(std::memory_order_acquire)) {
    // The flag is tested before the clock, so an answered call gives true even with a zero limit.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace marlovent::test_support
