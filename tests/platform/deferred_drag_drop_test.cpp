// The commands' drag facility before and after the host attaches its own.
#include <gtest/gtest.h>

#include "platform/drag_drop.h"
#include "platform/sim/sim_drag_drop.h"

namespace marlovent::platform {
namespace {

TEST(DeferredDragDrop, FailsUntilAHostAttachesAndThenForwards) {
  DeferredDragDrop deferred;
  // Without a host the drag is answered with an error and not kept for later: after attach,
  // texts() holds just the one drag made since.
  EXPECT_EQ(deferred.drag_text(u"a").error(), DeferredDragDrop::kNoDragSource);
  EXPECT_EQ(deferred.drag_image(ImageDragData{}).error(), DeferredDragDrop::kNoDragSource);

  sim::SimDragDrop host_drags;
  deferred.attach(&host_drags);
  // The length is spelled out because the text ends in a NUL unit, which the pointer alone would
  // lose.
  ASSERT_EQ(deferred.drag_text(std::u16string(u"ab\0", 3)), true);
  ASSERT_TRUE(deferred.drag_image(ImageDragData{.file = "/tmp/x.png"}).has_value());
  EXPECT_EQ(host_drags.texts(), (std::vector<std::u16string>{std::u16string(u"ab\0", 3)}));
  ASSERT_EQ(host_drags.images().size(), 1u);
  EXPECT_EQ(host_drags.images()[0].file, "/tmp/x.png");
}

}  // namespace
}  // namespace marlovent::platform
