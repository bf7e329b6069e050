/*
 * Picks the image text engine at build time through MARLOVENT_HAVE_TESSERACT, with a stand-by
 * engine that answers with an error so callers get an object either way, and builds a Platform
 * that uses a given engine.
 */
#include "platform/file_ocr.h"

#ifdef MARLOVENT_HAVE_TESSERACT
#include "platform/tesseract/tesseract_ocr.h"
#endif

namespace marlovent::platform {
namespace {

class UnsupportedOcr final : public Ocr {
 public:
  // The path is not looked at, so a missing file gets the same answer as a readable one.
  core::Expected<std::string, ImageOcrError> recognize_file(const std::filesystem::path&) override {
    return std::unexpected(ImageOcrError::UnsupportedPlatform);
  }
};

}  // namespace

std::unique_ptr<Ocr> make_file_ocr() {
#ifdef MARLOVENT_HAVE_TESSERACT
  return std::make_unique<tesseract_ocr::TesseractOcr>();
#else
  return std::make_unique<UnsupportedOcr>();
#endif
}

bool file_ocr_available() {
#ifdef MARLOVENT_HAVE_TESSERACT
  return true;
#else
  return false;
#endif
}

// Only ocr differs from base. A member added to Platform has to be listed here too, or the result
// will not carry base's value for it.
Platform with_ocr(const Platform& base, Ocr& ocr) {
  return Platform{.clock = base.clock,
                  .clipboard = base.clipboard,
                  .desktop = base.desktop,
                  .input = base.input,
                  .hooks = base.hooks,
                  .processes = base.processes,
                  .shell = base.shell,
                  .autostart = base.autostart,
                  .drag = base.drag,
                  .shortcuts = base.shortcuts,
                  .tray = base.tray,
                  .updater = base.updater,
                  .a11y = base.a11y,
                  .screen = base.screen,
                  .ocr = ocr,
                  .layer = base.layer,
                  .desktop_shortcuts = base.desktop_shortcuts,
                  .screen_copy = base.screen_copy,
                  .gnome_extension = base.gnome_extension};
}

}  // namespace marlovent::platform
