#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ocr.h"
#include "platform/sim/gate.h"

namespace marlovent::platform::sim {

struct OcrCall {
  std::filesystem::path path{};
  // Whether the file was there when the engine was asked.
  bool file_existed = false;
};

// Results by path, else the default (the image cannot be read). While the
// gate is closed, recognition hangs.
class SimOcr final : public Ocr {
 public:
  using Result = core::Expected<std::string, ImageOcrError>;

  Result recognize_file(const std::filesystem::path& image) override;

  void script(const std::filesystem::path& image, Result result);
  void set_default(Result result);
  Gate& hang();
  std::vector<OcrCall> calls() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::filesystem::path, Result> by_path_;
  Result default_ = std::unexpected(ImageOcrError::ImageUnavailable);
  Gate hang_;
  std::vector<OcrCall> calls_;
};

}  // namespace marlovent::platform::sim
