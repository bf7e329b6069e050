#pragma once

#include <glib.h>

namespace marlovent::host::gtk {

// Keeps this process and the web engine's processes (which take it from the
// environment when they start) to two heaps of the C library, shared by all
// their threads. By default each of some thirty threads that ever allocated
// keeps a heap of its own, with its free pages and its scattered leftovers,
// for calls that come seconds or minutes apart. Called while the process has
// one thread; a value the user set stays.
void share_heaps_between_threads();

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
