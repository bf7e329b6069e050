// 8-bit RGBA PNG encoding, written for screenshots: the clipboard's usual
// large image. Every row but the first takes the Paeth filter (the first,
// with no row above, Sub) and zlib's level 4; on screenshots that compresses
// within a few per cent of an adaptive filter at the default level, in a
// fraction of the time. The rows are deflated in
// bands of about 1 MiB on a few threads. Each band starts from the 32 KiB of
// filtered bytes before it as its dictionary and ends in a sync flush, so the
// bands join into one zlib stream, and the bytes depend on the pixels alone,
// never on how many threads ran. Only one band's filtered rows per thread and
// the compressed output are held: the memory of a 20-megapixel image stays
// near the size of its file.

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "codec/png_codec.h"

namespace marlovent::images {
namespace {

constexpr int kLevel = 4;
constexpr std::size_t kBandBytes = std::size_t{1} << 20;
constexpr std::size_t kWindowBytes = 32768;
constexpr unsigned kMaxThreads = 4;
constexpr unsigned char kSubFilter = 1;
constexpr unsigned char kPaethFilter = 4;
constexpr unsigned char kBytesPerPixel = 4;

constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
// CMF: deflate with a 32 KiB window; FLG: the "default" level class, check bits.
constexpr unsigned char kZlibHeader[] = {0x78, 0x5E};

struct Layout {
  const unsigned char* pixels;
  std::uint32_t height;
  std::size_t row_bytes;       // width × 4
  std::size_t filtered_bytes;  // row_bytes + the filter byte
  std::uint32_t band_rows;
  std::uint32_t band_count;
  std::uint32_t window_rows;  // rows before a band that fill its dictionary
};

Layout layout_of(std::uint32_t width, std::uint32_t height, std::string_view rgba) {
  Layout layout{};
  layout.pixels = reinterpret_cast<const unsigned char*>(rgba.data());
  layout.height = height;
  layout.row_bytes = std::size_t{width} * kBytesPerPixel;
  layout.filtered_bytes = layout.row_bytes + 1;
  layout.band_rows = static_cast<std::uint32_t>(std::clamp<std::size_t>(kBandBytes / layout.filtered_bytes, 1, height));
  layout.band_count = (height - 1) / layout.band_rows + 1;
  layout.window_rows = static_cast<std::uint32_t>((kWindowBytes + layout.filtered_bytes - 1) / layout.filtered_bytes);
  return layout;
}

void sub_filter_row(const unsigned char* row, std::size_t row_bytes, unsigned char* out) {
  out[0] = kSubFilter;
  ++out;
  std::memcpy(out, row, kBytesPerPixel);
  for (std::size_t i = kBytesPerPixel; i < row_bytes; ++i) {
    out[i] = static_cast<unsigned char>(row[i] - row[i - kBytesPerPixel]);
  }
}

// Written on 16-bit lanes without branches so that the compiler turns it
// into vector code (the file is built with the cost model that allows it).
void paeth_filter_row(const unsigned char* row, const unsigned char* above, std::size_t row_bytes,
                      unsigned char* out) {
  out[0] = kPaethFilter;
  ++out;
  for (std::size_t i = 0; i < kBytesPerPixel; ++i) out[i] = static_cast<unsigned char>(row[i] - above[i]);
  for (std::size_t i = kBytesPerPixel; i < row_bytes; ++i) {
    const std::int16_t left = row[i - kBytesPerPixel];
    const std::int16_t up = above[i];
    const std::int16_t up_left = above[i - kBytesPerPixel];
    std::int16_t to_left = static_cast<std::int16_t>(up - up_left);
    std::int16_t to_up = static_cast<std::int16_t>(left - up_left);
    std::int16_t to_up_left = static_cast<std::int16_t>(to_left + to_up);
    to_left = to_left < 0 ? static_cast<std::int16_t>(-to_left) : to_left;
    to_up = to_up < 0 ? static_cast<std::int16_t>(-to_up) : to_up;
    to_up_left = to_up_left < 0 ? static_cast<std::int16_t>(-to_up_left) : to_up_left;
    const std::int16_t up_or_corner = to_up <= to_up_left ? up : up_left;
    const std::int16_t predictor = (to_left <= to_up && to_left <= to_up_left) ? left : up_or_corner;
    out[i] = static_cast<unsigned char>(row[i] - predictor);
  }
}

void filter_row(const Layout& layout, std::uint32_t row, unsigned char* out) {
  const unsigned char* pixels = layout.pixels + layout.row_bytes * row;
  if (row == 0) {
    sub_filter_row(pixels, layout.row_bytes, out);
  } else {
    paeth_filter_row(pixels, pixels - layout.row_bytes, layout.row_bytes, out);
  }
}

struct Deflater {
  z_stream stream{};
  bool ready = false;
  Deflater() { ready = deflateInit2(&stream, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
  ~Deflater() {
    if (ready) deflateEnd(&stream);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
};

struct Band {
  std::string deflated;
  uLong adler = 0;
  std::size_t input_bytes = 0;
  bool done = false;
};

// What a thread keeps from one band to the next.
struct Scratch {
  Deflater deflater;
  std::unique_ptr<unsigned char[]> filtered;
  std::size_t filtered_size = 0;
  std::unique_ptr<unsigned char[]> deflated;
  std::size_t deflated_size = 0;
};

void ensure(std::unique_ptr<unsigned char[]>& buffer, std::size_t& size, std::size_t wanted) {
  if (size >= wanted) return;
  buffer.reset();  // the old one goes before the new one comes
  buffer.reset(new (std::nothrow) unsigned char[wanted]);
  size = buffer ? wanted : 0;
}

bool deflate_band(const Layout& layout, std::uint32_t index, Scratch& scratch, Band& band) {
  const std::uint32_t first = index * layout.band_rows;
  const std::uint32_t end = std::min(layout.height, first + layout.band_rows);
  const std::uint32_t window_first = first > layout.window_rows ? first - layout.window_rows : 0;
  const std::size_t rows = end - window_first;
  ensure(scratch.filtered, scratch.filtered_size, rows * layout.filtered_bytes);
  if (!scratch.filtered) return false;
  for (std::uint32_t row = window_first; row < end; ++row) {
    filter_row(layout, row, scratch.filtered.get() + layout.filtered_bytes * (row - window_first));
  }
  const std::size_t window_bytes = std::min(kWindowBytes, std::size_t{first - window_first} * layout.filtered_bytes);
  unsigned char* input = scratch.filtered.get() + std::size_t{first - window_first} * layout.filtered_bytes;
  const std::size_t input_bytes = std::size_t{end - first} * layout.filtered_bytes;

  if (!scratch.deflater.ready || deflateReset(&scratch.deflater.stream) != Z_OK) return false;
  z_stream& z = scratch.deflater.stream;
  if (window_bytes > 0 && deflateSetDictionary(&z, input - window_bytes, static_cast<uInt>(window_bytes)) != Z_OK) {
    return false;
  }
  // The bound holds the whole band's output and the flush marker, so one
  // call finishes it.
  const std::size_t bound = deflateBound(&z, input_bytes) + 16;
  ensure(scratch.deflated, scratch.deflated_size, bound);
  if (!scratch.deflated) return false;
  const bool last = index + 1 == layout.band_count;
  z.next_in = input;
  z.avail_in = static_cast<uInt>(input_bytes);
  z.next_out = scratch.deflated.get();
  z.avail_out = static_cast<uInt>(bound);
  const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  if (last ? rc != Z_STREAM_END : (rc != Z_OK || z.avail_in != 0 || z.avail_out == 0)) return false;
  band.deflated.assign(reinterpret_cast<const char*>(scratch.deflated.get()), bound - z.avail_out);
  band.adler = adler32(adler32(0, Z_NULL, 0), input, static_cast<uInt>(input_bytes));
  band.input_bytes = input_bytes;
  band.done = true;
  return true;
}

// Takes bands in order until none are left or one fails.
void work(const Layout& layout, std::vector<Band>& bands, std::atomic<std::uint32_t>& next,
          std::atomic<bool>& failed) {
  Scratch scratch;
  while (!failed.load(std::memory_order_relaxed)) {
    const std::uint32_t index = next.fetch_add(1, std::memory_order_relaxed);
    if (index >= layout.band_count) return;
    if (!deflate_band(layout, index, scratch, bands[index])) failed.store(true, std::memory_order_relaxed);
  }
}

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// A chunk whose data is the pieces one after another.
void put_chunk(std::string& out, std::string_view type, std::initializer_list<std::string_view> pieces) {
  std::size_t length = 0;
  for (const auto piece : pieces) length += piece.size();
  put_u32(out, static_cast<std::uint32_t>(length));
  out.append(type);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), static_cast<uInt>(type.size()));
  for (const auto piece : pieces) {
    if (piece.empty()) continue;  // zlib restarts the sum on a null pointer
    out.append(piece);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size()));
  }
  put_u32(out, static_cast<std::uint32_t>(crc));
}

std::string u32_text(std::uint32_t value) {
  std::string out;
  put_u32(out, value);
  return out;
}

}  // namespace

core::Expected<std::string, std::string> encode_rgba_png(std::uint32_t width, std::uint32_t height,
                                                        std::string_view rgba) {
  if (width == 0 || height == 0) return std::unexpected(std::string("PNG image has no pixels"));
  const std::uint64_t expected_bytes = static_cast<std::uint64_t>(width) * height * kBytesPerPixel;
  if (rgba.size() != expected_bytes) return std::unexpected(std::string("pixel buffer does not match the size"));
  // The format stores each side in 31 bits, and zlib counts a band in 32.
  if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu || std::uint64_t{width} * kBytesPerPixel + 1 > 0xFFFFFFFFu) {
    return std::unexpected(std::string("PNG image is too large"));
  }

  const Layout layout = layout_of(width, height, rgba);
  std::vector<Band> bands(layout.band_count);
  std::atomic<std::uint32_t> next{0};
  std::atomic<bool> failed{false};
  {
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const unsigned helpers = std::min({kMaxThreads, hardware, layout.band_count}) - 1;
    std::vector<std::jthread> threads;
    threads.reserve(helpers);
    for (unsigned i = 0; i < helpers; ++i) {
      try {
        threads.emplace_back([&] { work(layout, bands, next, failed); });
      } catch (const std::system_error&) {
        break;  // fewer helpers; this thread still takes every band left
      }
    }
    work(layout, bands, next, failed);
  }  // the helpers are joined here
  if (failed.load() || !std::all_of(bands.begin(), bands.end(), [](const Band& b) { return b.done; })) {
    return std::unexpected(std::string("PNG encoder could not compress the pixels"));
  }

  uLong adler = adler32(0, Z_NULL, 0);
  std::size_t deflated_bytes = 0;
  for (const auto& band : bands) {
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.input_bytes));
    deflated_bytes += band.deflated.size();
  }
  const std::string header(reinterpret_cast<const char*>(kZlibHeader), sizeof kZlibHeader);
  const std::string trailer = u32_text(static_cast<std::uint32_t>(adler));
  std::string ihdr = u32_text(width);
  ihdr += u32_text(height);
  ihdr += std::string{'\x08', '\x06', '\x00', '\x00', '\x00'};  // 8 bits, RGBA, deflate, adaptive filters, no interlace

  std::string png;
  png.reserve(kSignature.size() + 25 + deflated_bytes + bands.size() * 12 + header.size() + trailer.size() + 12);
  png.append(kSignature);
  put_chunk(png, "IHDR", {ihdr});
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const std::string_view lead = i == 0 ? std::string_view(header) : std::string_view();
    const std::string_view tail = i + 1 == bands.size() ? std::string_view(trailer) : std::string_view();
    put_chunk(png, "IDAT", {lead, bands[i].deflated, tail});
    std::string().swap(bands[i].deflated);  // the file holds it now
  }
  put_chunk(png, "IEND", {});
  return png;
}

}  // namespace marlovent::images
