/*
 * Maps each OCR failure to two fixed texts, a Japanese message and a machine-readable code; both
 * views point at string literals, so they stay valid for the whole run.
 */
#include "platform/ocr.h"

namespace marlovent::platform {

std::string_view ocr_error_message(ImageOcrError error) {
  // There is no default case, so the compiler can warn when an added enumerator lacks a message.
  switch (error) {
    case ImageOcrError::UnsupportedPlatform: return "このOSではOCRを利用できません";
    case ImageOcrError::ImageUnavailable: return "OCR対象の画像を読み込めませんでした";
    case ImageOcrError::ImageTooLarge: return "この画像はOCRの対応サイズを超えています";
    case ImageOcrError::EngineUnavailable: return "このWindows環境ではOCRエンジンを利用できません";
    case ImageOcrError::RecognitionFailed: return "OCRに失敗しました";
  }
  return "OCRに失敗しました";
}

std::string_view ocr_error_reason_code(ImageOcrError error) {
  switch (error) {
    case ImageOcrError::UnsupportedPlatform: return "unsupported_platform";
    case ImageOcrError::ImageUnavailable: return "screen_ocr_image_unavailable";
    case ImageOcrError::ImageTooLarge: return "screen_ocr_image_too_large";
    case ImageOcrError::EngineUnavailable: return "screen_ocr_engine_unavailable";
    case ImageOcrError::RecognitionFailed: return "screen_ocr_recognition_failed";
  }
  // Reached only for a value outside the enumerators, which then reads as a failed recognition.
  return "screen_ocr_recognition_failed";
}

}  // namespace marlovent::platform
