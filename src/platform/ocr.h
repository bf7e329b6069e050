#pragma once

#include <cstdint>
#include "core/expected.h"
#include <filesystem>
#include <string>
#include <string_view>

namespace marlovent::platform {

enum class ImageOcrError : std::uint8_t {
  UnsupportedPlatform,
  ImageUnavailable,
  ImageTooLarge,
  EngineUnavailable,
  RecognitionFailed,
};

// The text shown to the user and stored as the image's OCR error.
std::string_view ocr_error_message(ImageOcrError error);
// The failure reason a screen OCR capture reports.
std::string_view ocr_error_reason_code(ImageOcrError error);

// Recognises the text of one image file. Blocks until done; callable from
// any thread. The text is the engine's, untrimmed; empty for no text.
class Ocr {
 public:
  Ocr() = default;
  Ocr(const Ocr&) = delete;
  Ocr& operator=(const Ocr&) = delete;
  virtual ~Ocr() = default;

  virtual core::Expected<std::string, ImageOcrError> recognize_file(const std::filesystem::path& image) = 0;
};

}  // namespace marlovent::platform
