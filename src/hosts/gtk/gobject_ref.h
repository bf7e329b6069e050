#pragma once

#include <glib-object.h>

#include <utility>

namespace marlovent::host::gtk {

// Owns one reference to a GObject. GTK objects are touched only on the
// main thread, so a GRef is dropped there too.
template <class T>
class GRef {
 public:
  GRef() = default;
  // Takes over a reference the caller owns (a "transfer full" return).
  static GRef adopt(T* object) {
    GRef ref;
    ref.object_ = object;
    return ref;
  }
  // Adds a reference of its own.
  static GRef share(T* object) {
    if (object != nullptr) g_object_ref(object);
    return adopt(object);
  }

  GRef(GRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GRef& operator=(GRef&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;
  ~GRef() { reset(); }

  void reset() {
    if (object_ != nullptr) g_object_unref(std::exchange(object_, nullptr));
  }
  T* get() const { return object_; }
  T* release() { return std::exchange(object_, nullptr); }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// Owns memory GLib allocated (g_free).
class GText {
 public:
  explicit GText(char* text) : text_(text) {}
  ~GText() { g_free(text_); }
  GText(const GText&) = delete;
  GText& operator=(const GText&) = delete;
  const char* get() const { return text_; }

 private:
  char* text_;
};

}  // namespace marlovent::host::gtk
