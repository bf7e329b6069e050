/*
 * Turns an image file into text: the file is read into memory, its dimensions are checked,
 * Leptonica decodes it and a Tesseract engine recognises the pixels. Both public entry points
 * share the decoding and recognition steps and differ only in whether the engine is made for the
 * call or supplied by the caller. Failures travel back as ImageOcrError values, and the image,
 * text and engine are each released by their owning objects on every return path.
 */
#include "platform/tesseract/tesseract_ocr.h"

#include <allheaders.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <tesseract/baseapi.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "core/unique_fd.h"
#include "core/utf8.h"

namespace marlovent::platform::tesseract_ocr {
namespace {

struct PixDeleter {
  // pixDestroy takes the pointer's address because it also nulls it; here that only affects the
  // local copy.
  void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

// GetUTF8Text hands its caller an array made with new[], which needs delete[].
struct TextDeleter {
  void operator()(char* text) const { delete[] text; }
};

// The whole file, when it is a regular file of a sane size; the descriptor
// is opened without following a link in the last component.
std::optional<std::vector<unsigned char>> read_image_bytes(const std::filesystem::path& image) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the regular-file check
  // then turns it away.
  core::UniqueFd fd(::open(image.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat info {};
  // Asking the open descriptor rather than the path means the file checked is the file read, even
  // if the path is replaced meanwhile.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (info.st_size <= 0 || static_cast<std::uintmax_t>(info.st_size) > MAX_OCR_FILE_BYTES) return std::nullopt;
  std::vector<unsigned char> bytes(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  // A read may return fewer bytes than asked, so it goes on until the buffer is full. A file that
  // shrank since fstat gives 0 early and counts as unreadable; bytes appended since are ignored.
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

bool fits_the_engine(l_int32 width, l_int32 height) {
  // Both limits matter: 10000 x 10000 passes the side check but has 100 million pixels and fails,
  // while 5000 x 4000 is exactly 20 million and passes. Widening before the multiplication keeps
  // the product from overflowing 32 bits.
  return width <= TESSERACT_MAX_IMAGE_SIDE && height <= TESSERACT_MAX_IMAGE_SIDE &&
         static_cast<std::int64_t>(width) * height <= TESSERACT_MAX_IMAGE_PIXELS;
}

core::Expected<PixPtr, ImageOcrError> decode_checked(const std::filesystem::path& image) {
  const auto bytes = read_image_bytes(image);
  if (!bytes) return std::unexpected(ImageOcrError::ImageUnavailable);
  // The size comes from the header, before any pixel is decoded: a small
  // file may declare an image of gigabytes.
  l_int32 format = 0, width = 0, height = 0, bits = 0, samples = 0, colormap = 0;
  if (pixReadHeaderMem(bytes->data(), bytes->size(), &format, &width, &height, &bits, &samples, &colormap) != 0) {
    return std::unexpected(ImageOcrError::ImageUnavailable);
  }
  // fits_the_engine tests upper bounds only, so zero and negative sizes have to be ruled out here.
  if (width <= 0 || height <= 0) return std::unexpected(ImageOcrError::ImageUnavailable);
  if (!fits_the_engine(width, height)) return std::unexpected(ImageOcrError::ImageTooLarge);
  PixPtr pix(pixReadMem(bytes->data(), bytes->size()));
  if (!pix) return std::unexpected(ImageOcrError::ImageUnavailable);
  // The decoder may read a size other than the header's; the pixels decide.
  if (!fits_the_engine(pixGetWidth(pix.get()), pixGetHeight(pix.get()))) {
    return std::unexpected(ImageOcrError::ImageTooLarge);
  }
  return pix;
}

// The image and results live inside the engine between these calls, so one engine must not serve
// two threads at once.
core::Expected<std::string, ImageOcrError> recognize_pix(TesseractEngine& engine, PIX* pix) {
  auto& api = engine.api();
  api.SetImage(pix);
  std::unique_ptr<char[], TextDeleter> text(api.GetUTF8Text());
  // Drops the image and results but keeps the loaded language data, so the engine can take another
  // image. The text is a separate array and outlives this.
  api.Clear();
  if (!text) return std::unexpected(ImageOcrError::RecognitionFailed);
  return core::to_valid_utf8_lossy(text.get());
}

}  // namespace

TesseractEngine::TesseractEngine(std::unique_ptr<::tesseract::TessBaseAPI> api) : api_(std::move(api)) {}
// The moves and destructor are defined here because the header only forward-declares TessBaseAPI,
// and unique_ptr needs the complete type to delete it.
TesseractEngine::TesseractEngine(TesseractEngine&&) noexcept = default;
TesseractEngine& TesseractEngine::operator=(TesseractEngine&&) noexcept = default;
TesseractEngine::~TesseractEngine() {
  // A moved-from engine holds no api.
  if (api_) api_->End();
}

core::Expected<TesseractEngine, ImageOcrError> TesseractEngine::create() {
  auto api = std::make_unique<::tesseract::TessBaseAPI>();
  // The data folder is the library's own (or TESSDATA_PREFIX).
  if (api->Init(nullptr, TESSERACT_LANGUAGES, ::tesseract::OEM_DEFAULT) != 0) {
    api->End();
    return std::unexpected(ImageOcrError::EngineUnavailable);
  }
  api->SetPageSegMode(::tesseract::PSM_AUTO);
  // Its progress notes ("Estimating resolution as ...") are not ours to print.
  api->SetVariable("debug_file", "/dev/null");
  return TesseractEngine(std::move(api));
}

core::Expected<std::string, ImageOcrError> recognize_image_file_text(const std::filesystem::path& image) {
  auto pix = decode_checked(image);
  if (!pix) return std::unexpected(pix.error());
  auto engine = TesseractEngine::create();
  if (!engine) return std::unexpected(engine.error());
  return recognize_pix(*engine, pix->get());
}

core::Expected<std::string, ImageOcrError> recognize_image_file_text_with(TesseractEngine& engine,
                                                                         const std::filesystem::path& image) {
  auto pix = decode_checked(image);
  if (!pix) return std::unexpected(pix.error());
  return recognize_pix(engine, pix->get());
}

}  // namespace marlovent::platform::tesseract_ocr
