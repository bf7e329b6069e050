#pragma once

#include <atomic>
#include "core/expected.h"
#include <filesystem>
#include <string>
#include <string_view>

namespace marlovent::platform {

// Everything an image drag offers, prepared by the caller once per drag.
struct ImageDragData {
  // The drag copy on disk, offered as a file.
  std::filesystem::path file{};
  // The file's bytes exactly as read ("PNG", and the virtual file's contents).
  std::string png{};
  // A CF_DIB block: BITMAPINFOHEADER and bottom-up BGRA rows.
  std::string dib{};
  // The name a drop target gives the file it creates.
  std::string virtual_file_name{};
};

// System drag-out from our window. Both calls run on the main thread and
// return when the drag ended.
class DragDrop {
 public:
  DragDrop() = default;
  DragDrop(const DragDrop&) = delete;
  DragDrop& operator=(const DragDrop&) = delete;
  virtual ~DragDrop() = default;

  // `utf16z` ends with one NUL unit. true: dropped with an effect; false: no
  // drop, a refused drop or a cancel; else the failure text.
  virtual core::Expected<bool, std::string> drag_text(std::u16string utf16z) = 0;
  // A drop and a cancel both succeed.
  virtual core::Expected<void, std::string> drag_image(const ImageDragData& data) = 0;
};

// The drag facility of a desktop whose windows exist only once the host
// runs, while the commands that use it are built before: the host attaches
// its own when it starts. Until then (and on a host without native drags)
// every drag fails with kNoDragSource.
class DeferredDragDrop final : public DragDrop {
 public:
  void attach(DragDrop* target) { target_.store(target); }

  core::Expected<bool, std::string> drag_text(std::u16string utf16z) override {
    DragDrop* target = target_.load();
    if (target == nullptr) return std::unexpected(std::string(kNoDragSource));
    return target->drag_text(std::move(utf16z));
  }
  core::Expected<void, std::string> drag_image(const ImageDragData& data) override {
    DragDrop* target = target_.load();
    if (target == nullptr) return std::unexpected(std::string(kNoDragSource));
    return target->drag_image(data);
  }

  static constexpr std::string_view kNoDragSource = "no window can start a system drag";

 private:
  std::atomic<DragDrop*> target_{nullptr};
};

}  // namespace marlovent::platform
