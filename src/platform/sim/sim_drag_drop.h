#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/drag_drop.h"

namespace marlovent::platform::sim {

struct SimDragOutcome {
  enum class Kind : std::uint8_t { Dropped, DroppedNone, Cancelled, Failed };
  Kind kind = Kind::Dropped;
  // The failure text for Failed.
  std::string message{};
};

// Drags end as scripted, one outcome per drag; without a script a drag is
// dropped. Once a main thread is named, a drag from any other thread fails.
class SimDragDrop final : public DragDrop {
 public:
  core::Expected<bool, std::string> drag_text(std::u16string utf16z) override;
  core::Expected<void, std::string> drag_image(const ImageDragData& data) override;

  void script_next(SimDragOutcome outcome);
  void set_main_thread(std::thread::id id);
  std::vector<std::u16string> texts() const;
  std::vector<ImageDragData> images() const;

  static constexpr std::string_view kOffMainThread = "drag started off the main thread";

 private:
  core::Expected<SimDragOutcome, std::string> next_locked();

  mutable std::mutex mutex_;
  std::deque<SimDragOutcome> outcomes_;
  std::optional<std::thread::id> main_thread_;
  std::vector<std::u16string> texts_;
  std::vector<ImageDragData> images_;
};

}  // namespace marlovent::platform::sim
