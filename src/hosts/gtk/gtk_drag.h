#pragma once

// System drags out of our windows on GTK: the drag offers what a Linux drop
// target reads (an image as image/png, image/bmp and the drag copy's
// text/uri-list; a text as the text targets) and the call returns when the
// drag ended. Main thread only.

#include <memory>

#include "platform/drag_drop.h"

namespace marlovent::host::gtk {

class GtkDragOut final : public platform::DragDrop {
 public:
  GtkDragOut();
  ~GtkDragOut() override;

  core::Expected<bool, std::string> drag_text(std::u16string utf16z) override;
  core::Expected<void, std::string> drag_image(const platform::ImageDragData& data) override;

  struct Session;

 private:
  struct Source;
  std::unique_ptr<Source> source_;
};

}  // namespace marlovent::host::gtk
