#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace marlovent::host {

// One file of the built page, Brotli-compressed into the program. Keys are
// absolute paths inside the build output ("/index.html", "/assets/...").
struct EmbeddedAsset {
  std::string_view key;
  std::string_view compressed;
  std::size_t size;  // after decompression
};

// The generated table, sorted by key.
std::span<const EmbeddedAsset> embedded_assets();

const EmbeddedAsset* find_embedded_asset(std::string_view key);
// none when the bytes do not decompress to the recorded size.
std::optional<std::string> decompress_asset(const EmbeddedAsset& asset);

// By file extension; "application/octet-stream" for anything unknown.
std::string_view mime_type_for(std::string_view path);

struct PageFile {
  std::string_view mime;
  std::string body;
};

// A request path of the page ("/", "/index.html?preview=x", "/assets/..."):
// the query is stripped, "/" is "/index.html"; none for an unknown key.
std::optional<PageFile> load_page_file(std::string_view request_path);

}  // namespace marlovent::host
