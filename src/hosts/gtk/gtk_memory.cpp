#include "hosts/gtk/gtk_memory.h"

#include <malloc.h>

#include <cstdlib>
#include <string>

namespace marlovent::host::gtk {

namespace {
constexpr int kHeaps = 2;
}  // namespace

void share_heaps_between_threads() {
  if (std::getenv("MALLOC_ARENA_MAX") != nullptr) return;
  (void)mallopt(M_ARENA_MAX, kHeaps);
  ::setenv("MALLOC_ARENA_MAX", std::to_string(kHeaps).c_str(), 0);
}

FreeHeapRelease::~FreeHeapRelease() {
  if (source_ != 0) g_source_remove(source_);
}

void FreeHeapRelease::when_idle() {
  if (source_ != 0) return;
  source_ = g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer raw) -> gboolean {
        static_cast<FreeHeapRelease*>(raw)->source_ = 0;
        (void)malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

}  // namespace marlovent::host::gtk
