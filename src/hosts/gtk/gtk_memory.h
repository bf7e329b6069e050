#pragma once

#include <glib.h>

namespace marlovent::host::gtk {

// Hands the heap's free pages back to the system once the main loop is
// idle. Start-up (the store's first reads, the first lists, the page's
// files) leaves tens of megabytes free in the heaps of this process's
// threads, which the allocator keeps for later; a hidden window needs none
// of them. Main thread only; asks before the release runs make one.
class FreeHeapRelease {
 public:
  FreeHeapRelease() = default;
  ~FreeHeapRelease();
  FreeHeapRelease(const FreeHeapRelease&) = delete;
  FreeHeapRelease& operator=(const FreeHeapRelease&) = delete;

  void when_idle();

 private:
  guint source_ = 0;
};

}  // namespace marlovent::host::gtk
