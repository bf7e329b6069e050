#pragma once

// Dragging a history item out of our window into another application: a
// text as plain text; an image as a bitmap, as PNG data and as a file named
// after the item. The system drag runs on the main thread (the desktop's
// drag facility requires it); a command thread hands it over and waits.

#include "core/expected.h"
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/drag_drop.h"

namespace marlovent::clipboard {

inline constexpr std::string_view DEFAULT_VIRTUAL_FILE_NAME = "marlovent-image.png";

// 5 to 180 ASCII characters, none of \ / : * ? " < > |, ending in ".png".
bool is_safe_virtual_file_name(std::string_view name);
// The file's own name when it is safe, else DEFAULT_VIRTUAL_FILE_NAME.
std::string virtual_file_name_for(const std::filesystem::path& file);

// true: dropped with an effect; false: no drop or cancelled; else the
// failure text ("Text drag content is empty", "Text drag failed: ...").
core::Expected<bool, std::string> do_text_drag(platform::DragDrop& drag, std::string_view text);
// A drop and a cancel both succeed; failures are the image-drag texts.
core::Expected<void, std::string> do_image_drag(platform::DragDrop& drag, const std::filesystem::path& png_file);

// What the drag commands need of the application: a way onto its main
// thread. `run_on_main` runs the task at once when called there, else posts
// it to the main loop; false when the loop is gone (the task is dropped
// unrun).
class MainThreadRunner {
 public:
  virtual ~MainThreadRunner() = default;
  virtual bool run_on_main(std::function<void()> task) = 0;
};

// Why a hand-over produced no drag result.
enum class HandOverError { NotStarted, NoResult };

// Runs the drag on the main thread and waits for its result.
core::Expected<core::Expected<bool, std::string>, HandOverError> run_text_drag_on_main_thread(
    MainThreadRunner* runner, platform::DragDrop& drag, std::string text);
core::Expected<core::Expected<void, std::string>, HandOverError> run_image_drag_on_main_thread(
    MainThreadRunner* runner, platform::DragDrop& drag, std::filesystem::path png_file);

}  // namespace marlovent::clipboard
