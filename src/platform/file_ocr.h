#pragma once

#include <memory>

#include "platform/ocr.h"
#include "platform/platform.h"

namespace marlovent::platform {

// The OCR engine of this build for image files: Tesseract when the build
// has it, on every platform (it needs no display); otherwise an engine that
// answers UnsupportedPlatform to every call.
std::unique_ptr<Ocr> make_file_ocr();

// Whether make_file_ocr gives a real engine.
bool file_ocr_available();

// `base` with `ocr` as its OCR group.
Platform with_ocr(const Platform& base, Ocr& ocr);

}  // namespace marlovent::platform
