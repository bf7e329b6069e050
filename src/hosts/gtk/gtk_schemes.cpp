/*
 * Builds the web context and answers the page's two URI schemes from inside the process.
 * make_web_context sets up storage and memory policy, then registers serve_page for embedded files
 * and serve_asset for files within the scope. Both handlers turn a request into an Answer, and
 * finish sends it, refusals included, so the common headers are set in one place. serve_asset
 * reads the WebContext through a raw pointer, so that object has to outlive the requests.
 */
#include "hosts/gtk/gtk_schemes.h"

#include <libsoup/soup.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "core/private_files.h"
#include "host_api/app_config.h"
#include "hosts/embedded_assets.h"

namespace marlovent::host::gtk {
namespace {

constexpr double kMemoryWeighingSeconds = 60;

// One response before it is handed to WebKit; `page` makes finish add the content security policy.
struct Answer {
  int status = 200;
  std::string reason = "OK";
  std::string mime = "text/plain";
  std::string body{};
  bool page = false;
};

void finish(WebKitURISchemeRequest* request, Answer answer) {
  // g_bytes_new copies the body, so `answer` may go when this returns while WebKit still reads.
  // The stream holds its own reference to the bytes, which is why ours is dropped next.
  auto* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  auto stream = GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto response = GRef<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), answer.reason.c_str());
  webkit_uri_scheme_response_set_content_type(response.get(), answer.mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // With nosniff WebKit takes a style sheet's type from this header only;
  // without it the page's style sheet would be dropped.
  soup_message_headers_append(headers, "Content-Type", answer.mime.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (answer.page) {
    soup_message_headers_append(headers, "Content-Security-Policy", std::string(kContentSecurityPolicy).c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

Answer refusal(int status, const char* reason) { return Answer{status, reason, "text/plain", reason, false}; }

// The part of `uri` after `origin`; none when the URI is of another host.
std::optional<std::string_view> rest_after(std::string_view uri, std::string_view origin) {
  if (!uri.starts_with(origin)) return std::nullopt;
  return uri.substr(origin.size());
}

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const auto rest = rest_after(uri, kPageOrigin);
  if (!rest) return finish(request, refusal(404, "Not Found"));
  // The lookup key starts with a slash: a rest of `index.html` is asked for as `/index.html`, an
  // empty rest as `/`.
  auto file = load_page_file("/" + std::string(*rest));
  if (!file) return finish(request, refusal(404, "Not Found"));
  finish(request, Answer{200, "OK", std::string(file->mime), std::move(file->body), true});
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto& web = *static_cast<WebContext*>(data);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method == nullptr || std::string_view(method) != "GET") return finish(request, refusal(403, "Forbidden"));
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const auto rest = rest_after(uri, kAssetOrigin);
  if (!rest) return finish(request, refusal(403, "Forbidden"));
  // The query and fragment go before the scope sees the path: `a%20b.png?v=2` resolves as
  // `a%20b.png`. With neither, find_first_of gives npos and the whole rest is kept.
  const auto path = web.scope.resolve(rest->substr(0, rest->find_first_of("?#")));
  if (!path) return finish(request, refusal(403, "Forbidden"));
  auto bytes = web.scope.read(*path);
  // A file that can't be read gets the same 403 as one outside the scope, so the page can't tell
  // the two apart.
  if (!bytes) return finish(request, refusal(403, "Forbidden"));
  finish(request, Answer{200, "OK", std::string(mime_type_for(path->string())), std::move(*bytes), false});
}

}  // namespace

bool render_node_present() {
  std::error_code error;
  // The error_code forms don't throw: a missing or unreadable /dev/dri ends the loop at once and
  // counts as no render node, as does an error midway.
  for (std::filesystem::directory_iterator it("/dev/dri", error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

bool is_page_uri(std::string_view uri) { return uri.starts_with(kPageOrigin); }

std::unique_ptr<WebContext> make_web_context(const std::filesystem::path& data_dir) {
  auto web = std::make_unique<WebContext>(data_dir);
  web->gpu = render_node_present();
  const auto storage = data_dir / "webview" / "data";
  const auto cache = data_dir / "webview" / "cache";
  (void)core::create_private_directories(storage);
  (void)core::create_private_directories(cache);
  auto manager = GRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", storage.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  // The web process weighs its own memory once a minute instead of twice:
  // each weighing reads its whole memory map, and wakes it while idle.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(pressure, kMemoryWeighingSeconds);
  // The data manager and the memory settings can only be given at construction, so g_object_new
  // takes both here. The context keeps its own copy of the settings, which lets ours be freed
  // right after.
  web->context = GRef<WebKitWebContext>::adopt(WEBKIT_WEB_CONTEXT(g_object_new(
      WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(), "memory-pressure-settings", pressure, nullptr)));
  webkit_memory_pressure_settings_free(pressure);
  WebKitWebContext* context = web->context.get();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure makes WebKit treat the schemes like https rather than as insecure content; CORS-enabled
  // lets a page of one scheme make cross-origin requests to the other.
  for (const char* scheme : {"marlovent", "asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(context, "marlovent", &serve_page, nullptr, nullptr);
  // WebKit keeps this plain pointer, with no destroy notify. Moving the returned unique_ptr is
  // fine, since the object's address stays the same.
  webkit_web_context_register_uri_scheme(context, "asset", &serve_asset, web.get(), nullptr);
  return web;
}

}  // namespace marlovent::host::gtk
