/*
 * Trims the C heap from a one-shot, low-priority idle callback, with source_ non-zero while one is
 * pending.
 */
#include "hosts/gtk/gtk_memory.h"

#include <malloc.h>

namespace marlovent::host::gtk {

FreeHeapRelease::~FreeHeapRelease() {
  if (source_ != 0) g_source_remove(source_);
}

void FreeHeapRelease::when_idle() {
  if (source_ != 0) return;
  source_ = g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer raw) -> gboolean {
        // Cleared because this source ends on return: the destructor must not remove it again, and
        // a later request can queue a new one.
        static_cast<FreeHeapRelease*>(raw)->source_ = 0;
        (void)malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

}  // namespace marlovent::host::gtk
