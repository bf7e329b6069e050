#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hosts/embedded_assets.h"

namespace marlovent::host::web {

// One answer for a file of the embedded page.
struct PageAnswer {
  int status = 404;  // 200, 304 (the browser's copy is current) or 404
  std::string_view mime{};
  std::string body{};
  // "br" when the body is the stored Brotli bytes; empty for the plain file.
  std::string_view encoding{};
  std::string etag{};
  std::string_view cache_control{};
  // A Link header naming what the windows' page will load, for the desktop
  // page: the browser fetches it while the desktop is still starting, before
  // the first window's frame asks for it. Empty for every other file.
  std::string link{};
};

// The embedded page as the web host serves it. The program holds each file
// Brotli-compressed at the encoder's best setting: a browser that takes
// Brotli gets those bytes as they are, so no answer is compressed (or
// decompressed) per request. Each file carries a tag naming its stored
// bytes, so the browser keeps its copy and asks only whether it is current.
// Files under /assets/ have their contents' hash in their names and never
// change under a name; the documents that name them are asked about on
// every use.
class PageFiles {
 public:
  explicit PageFiles(std::span<const EmbeddedAsset> assets = embedded_assets());

  // `request_path` as asked ("/", "/index.html?preview=x", "/assets/...");
  // `if_none_match` the request's If-None-Match header, if any.
  PageAnswer answer(std::string_view request_path, bool accepts_brotli,
                    std::optional<std::string_view> if_none_match) const;

 private:
  struct File {
    const EmbeddedAsset* asset;
    std::string tag;  // of the stored bytes, without quotes
  };
  std::map<std::string, File, std::less<>> files_;
  std::string windows_page_link_;
};

// Whether an Accept-Encoding header admits "br" (a zero weight refuses it).
bool accepts_brotli(std::string_view accept_encoding);

// If-None-Match against one entity tag ("\"...\""), by the weak comparison
// the header calls for; "*" matches any.
bool etag_matches(std::string_view if_none_match, std::string_view etag);

}  // namespace marlovent::host::web
