#pragma once

// Text recognition of image files with Tesseract and Leptonica in the
// languages "jpn+eng". It needs no display, so every platform of the
// program uses it whenever the build has it.
//
// Steps, the first failing one ending the call:
// - the file is read (a regular file, at most MAX_OCR_FILE_BYTES), its
//   header read and its pixels decoded by Leptonica: ImageUnavailable;
// - a side above TESSERACT_MAX_IMAGE_SIDE or more than
//   TESSERACT_MAX_IMAGE_PIXELS, as the header declares them before
//   anything is decoded and again as decoded: ImageTooLarge, before any
//   engine is made;
// - the engine's Init fails (no language data): EngineUnavailable;
// - no text back: RecognitionFailed.
// The text is Tesseract's own, untrimmed, made valid UTF-8.

#include <cstdint>
#include "core/expected.h"
#include <filesystem>
#include <memory>
#include <string>

#include "platform/ocr.h"

namespace tesseract {
class TessBaseAPI;
}

namespace marlovent::platform::tesseract_ocr {

// The largest width or height we hand to the engine. Tesseract has no
// such limit of its own; this keeps one decoded image well inside memory
// and is what the screen capture's 2200 x 2200 scaling stays below.
inline constexpr std::int32_t TESSERACT_MAX_IMAGE_SIDE = 10000;
// And the most pixels, as many as a copied image may hold, so every image
// of the history can be read; a square of the largest side would still
// decode to 400 MB.
inline constexpr std::int64_t TESSERACT_MAX_IMAGE_PIXELS = 20'000'000;
// A managed image file is a PNG the store wrote; nothing near this size.
inline constexpr std::uintmax_t MAX_OCR_FILE_BYTES = 256ull * 1024 * 1024;
inline constexpr const char* TESSERACT_LANGUAGES = "jpn+eng";

// One initialised engine ("jpn+eng", automatic page segmentation).
class TesseractEngine {
 public:
  static core::Expected<TesseractEngine, ImageOcrError> create();
  TesseractEngine(TesseractEngine&&) noexcept;
  TesseractEngine& operator=(TesseractEngine&&) noexcept;
  ~TesseractEngine();

  ::tesseract::TessBaseAPI& api() { return *api_; }

 private:
  explicit TesseractEngine(std::unique_ptr<::tesseract::TessBaseAPI> api);
  std::unique_ptr<::tesseract::TessBaseAPI> api_;
};

// Recognises `image` with a new engine, made only after the size check.
core::Expected<std::string, ImageOcrError> recognize_image_file_text(const std::filesystem::path& image);
// The same with an engine the caller keeps (benchmarks compare the two).
core::Expected<std::string, ImageOcrError> recognize_image_file_text_with(TesseractEngine& engine,
                                                                         const std::filesystem::path& image);

class TesseractOcr final : public Ocr {
 public:
  core::Expected<std::string, ImageOcrError> recognize_file(const std::filesystem::path& image) override {
    return recognize_image_file_text(image);
  }
};

}  // namespace marlovent::platform::tesseract_ocr
