#include "hosts/web/page_files.h"

#include <cctype>
#include <charconv>
#include <system_error>

#include "core/sha256.h"

namespace marlovent::host::web {
namespace {

// A name under /assets/ changes with its contents; a browser may keep the
// file for as long as it likes and never ask again.
constexpr std::string_view kHashedCache = "private, max-age=31536000, immutable";
// Kept, but asked about on every use: a document names the current assets.
constexpr std::string_view kDocumentCache = "no-cache";
// 128 bits of the stored bytes' hash tell any two builds apart.
constexpr std::size_t kTagDigits = 32;

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Calls `f(item)` for every comma-separated item, trimmed, empty ones skipped.
template <class F>
void each_item(std::string_view list, F&& f) {
  while (!list.empty()) {
    const auto comma = list.find(',');
    const std::string_view item = trim(list.substr(0, comma));
    if (!item.empty()) f(item);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
}

// The q parameter of one Accept-Encoding item; 1 when it has none, 0 when
// it cannot be read (a malformed weight admits nothing).
double weight_of(std::string_view params) {
  while (!params.empty()) {
    const auto semicolon = params.find(';');
    const std::string_view param = trim(params.substr(0, semicolon));
    if (param.size() >= 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=') {
      const std::string_view value = trim(param.substr(2));
      double q = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), q);
      if (error != std::errc() || end != value.data() + value.size()) return 0;
      return q;
    }
    if (semicolon == std::string_view::npos) break;
    params.remove_prefix(semicolon + 1);
  }
  return 1;
}

std::string_view without_weak_prefix(std::string_view tag) {
  return tag.starts_with("W/") ? tag.substr(2) : tag;
}

std::string quoted(std::string_view tag, bool brotli) {
  return "\"" + std::string(tag) + (brotli ? "-br\"" : "\"");
}

// The value of `name="..."` inside one tag's text, or empty.
std::string_view attribute_of(std::string_view tag, std::string_view name) {
  const std::string needle = " " + std::string(name) + "=\"";
  const std::size_t at = tag.find(needle);
  if (at == std::string_view::npos) return {};
  const std::size_t start = at + needle.size();
  const std::size_t end = tag.find('"', start);
  return end == std::string_view::npos ? std::string_view{} : tag.substr(start, end - start);
}

// The scripts and style sheets a built document loads, in its order, as the
// build writes them: `<script type="module" crossorigin src="/assets/...">`,
// `<link rel="modulepreload" crossorigin href="/assets/...">` for a module
// the entry imports, and `<link rel="stylesheet" crossorigin href=...>`.
// Each is announced as what it is: a module announced as a style sheet is
// fetched twice and refused once for its type.
std::string link_header_for(std::string_view document) {
  std::string out;
  const auto add = [&](std::string_view path, std::string_view how) {
    if (!path.starts_with("/assets/") || path.find_first_of("<>,; ") != std::string_view::npos) return;
    if (!out.empty()) out += ", ";
    out += "<" + std::string(path) + ">; " + std::string(how);
  };
  for (std::size_t at = document.find('<'); at != std::string_view::npos; at = document.find('<', at + 1)) {
    const std::size_t close = document.find('>', at);
    if (close == std::string_view::npos) break;
    const std::string_view tag = document.substr(at, close - at);
    if (tag.starts_with("<script ")) {
      if (attribute_of(tag, "type") == "module") add(attribute_of(tag, "src"), "rel=modulepreload");
    } else if (tag.starts_with("<link ")) {
      const std::string_view rel = attribute_of(tag, "rel");
      if (rel == "modulepreload") add(attribute_of(tag, "href"), "rel=modulepreload");
      if (rel == "stylesheet") add(attribute_of(tag, "href"), "rel=preload; as=style; crossorigin");
    }
  }
  return out;
}

}  // namespace

bool accepts_brotli(std::string_view accept_encoding) {
  std::optional<double> brotli;
  std::optional<double> any;
  each_item(accept_encoding, [&](std::string_view item) {
    const auto semicolon = item.find(';');
    const std::string_view coding = trim(item.substr(0, semicolon));
    const double q = semicolon == std::string_view::npos ? 1 : weight_of(item.substr(semicolon + 1));
    if (same_letters(coding, "br")) brotli = q;
    if (coding == "*") any = q;
  });
  if (brotli) return *brotli > 0;
  return any && *any > 0;
}

bool etag_matches(std::string_view if_none_match, std::string_view etag) {
  if (trim(if_none_match) == "*") return true;
  bool matched = false;
  each_item(if_none_match, [&](std::string_view item) {
    if (without_weak_prefix(item) == without_weak_prefix(etag)) matched = true;
  });
  return matched;
}

PageFiles::PageFiles(std::span<const EmbeddedAsset> assets) {
  for (const EmbeddedAsset& asset : assets) {
    files_.emplace(std::string(asset.key), File{&asset, core::sha256_hex(asset.compressed).substr(0, kTagDigits)});
  }
  if (const auto index = files_.find("/index.html"); index != files_.end()) {
    if (auto document = decompress_asset(*index->second.asset)) windows_page_link_ = link_header_for(*document);
  }
}

PageAnswer PageFiles::answer(std::string_view request_path, bool brotli,
                             std::optional<std::string_view> if_none_match) const {
  std::string_view key = request_path.substr(0, request_path.find_first_of("?#"));
  if (key.empty() || key == "/") key = "/index.html";
  const auto found = files_.find(key);
  if (found == files_.end()) return {};
  const EmbeddedAsset& asset = *found->second.asset;
  PageAnswer out;
  out.mime = mime_type_for(key);
  out.etag = quoted(found->second.tag, brotli);
  out.cache_control = key.starts_with("/assets/") ? kHashedCache : kDocumentCache;
  if (key == "/desktop.html") out.link = windows_page_link_;
  if (if_none_match && etag_matches(*if_none_match, out.etag)) {
    out.status = 304;
    return out;
  }
  if (brotli) {
    out.body = std::string(asset.compressed);
    out.encoding = "br";
  } else {
    auto plain = decompress_asset(asset);
    if (!plain) return {};
    out.body = std::move(*plain);
  }
  out.status = 200;
  return out;
}

}  // namespace marlovent::host::web
