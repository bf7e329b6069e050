/*
 * Turns a page's request path into a MIME type and an uncompressed body, taken from the table of
 * Brotli data built into the program. load_page_file drives the rest: it reduces the path to a
 * key, has the sorted table searched for it, unpacks the entry and labels it by extension. No
 * state is kept between calls. An unknown key and data that fails to unpack both come back as an
 * empty optional.
 */
#include "hosts/embedded_assets.h"

#include <algorithm>
#include <array>
#include <utility>

#include <brotli/decode.h>

namespace marlovent::host {
namespace {

// Extensions stand here with their dot and in lower case, because the lookup lowers the path's
// extension before it compares.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kMimeTypes{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".bmp", "image/bmp"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".txt", "text/plain; charset=utf-8"},
}};

}  // namespace

const EmbeddedAsset* find_embedded_asset(std::string_view key) {
  const auto table = embedded_assets();
  const auto found = std::ranges::lower_bound(table, key, {}, &EmbeddedAsset::key);
  // lower_bound stops at the first key not below the wanted one, so a missing key lands on its
  // neighbour or on the end.
  if (found == table.end() || found->key != key) return nullptr;
  return &*found;
}

std::optional<std::string> decompress_asset(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  std::size_t size = asset.size;
  const auto result =
      BrotliDecoderDecompress(asset.compressed.size(), reinterpret_cast<const std::uint8_t*>(asset.compressed.data()),
                              &size, reinterpret_cast<std::uint8_t*>(out.data()));
  // size goes in as the buffer's capacity and comes out as the bytes written: longer data fails to
  // decode, shorter data fails the comparison.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) return std::nullopt;
  return out;
}

std::string_view mime_type_for(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/v1.2/readme" has its dot at 3 and its slash
  // at 5, so no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string extension(path.substr(dot));
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  for (const auto& [ext, mime] : kMimeTypes) {
    if (ext == extension) return mime;
  }
  return "application/octet-stream";
}

std::optional<PageFile> load_page_file(std::string_view request_path) {
  std::string_view key = request_path.substr(0, request_path.find_first_of("?#"));
  // A bare query such as "?preview=x" leaves an empty key and also gets the index page.
  if (key.empty() || key == "/") key = "/index.html";
  const EmbeddedAsset* asset = find_embedded_asset(key);
  if (asset == nullptr) return std::nullopt;
  auto body = decompress_asset(*asset);
  if (!body) return std::nullopt;
  return PageFile{mime_type_for(key), std::move(*body)};
}

}  // namespace marlovent::host
