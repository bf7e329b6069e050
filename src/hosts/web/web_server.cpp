// The HTTP side of the web host: its routes. With guarded_server.cpp the
// only files that include cpp-httplib.
#include <httplib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <optional>
#include <future>
#include <thread>

#include <fmt/format.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "host_api/app_config.h"
#include "hosts/answer_memory.h"
#include "hosts/asset_scope.h"
#include "hosts/embedded_assets.h"
#include "hosts/web/guarded_server.h"
#include "hosts/web/page_files.h"
#include "hosts/web/request_guard.h"
#include "hosts/web/sim_controls.h"
#include "hosts/web/web_desktop.h"
#include "hosts/web/web_host.h"
#include "platform/sim/sim_desktop.h"

namespace marlovent::host::web {
namespace {

using namespace std::chrono_literals;

// An object made on purpose to outlive this call: threads it cannot join
// may use it until the process ends. The leak checker is told so, and still
// reports every other block that is lost.
template <class T>
T& kept_until_exit(T* object) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_ignore_object(object);
#endif
  return *object;
}

constexpr std::size_t kMaxBody = 64u * 1024u * 1024u;
// Idle streams send a comment this often, so a vanished reader is noticed.
constexpr auto kStreamHeartbeat = 15s;
// Every page (the desktop and each window) keeps one stream; more than this
// is no page of ours.
constexpr int kMaxEventStreams = 16;

// The whole body, at most kMaxBody bytes however it is framed: the
// library's own limit counts only Content-Length, and would read a chunked
// body whole.
std::optional<std::string> read_body(const httplib::ContentReader& reader) {
  std::string body;
  bool too_long = false;
  const bool read = reader([&](const char* data, std::size_t length) {
    if (length > kMaxBody - body.size()) {
      too_long = true;
      return false;
    }
    body.append(data, length);
    return true;
  });
  if (read && !too_long) return body;
  return std::nullopt;
}

// Nothing is kept but the page's own files, which say so themselves.
void security_headers(httplib::Response& res, std::string_view cache_control = "no-store") {
  res.set_header("Content-Security-Policy", std::string(kContentSecurityPolicy));
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Cache-Control", std::string(cache_control));
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("X-Frame-Options", "SAMEORIGIN");
  res.set_header("Cross-Origin-Resource-Policy", "same-origin");
}

// One answer for every refusal: nothing in it says which check failed.
void refuse(httplib::Response& res) {
  res.status = 403;
  security_headers(res);
  res.set_content("forbidden", "text/plain; charset=utf-8");
}

std::optional<std::string_view> header(const httplib::Request& req, const char* name) {
  if (!req.has_header(name)) return std::nullopt;
  // The reference stays valid as long as the request does.
  const auto range = req.headers.equal_range(name);
  return std::string_view(range.first->second);
}

void send_json(httplib::Response& res, const std::string& json) {
  security_headers(res);
  res.set_content(json, "application/json");
}

void send_result(httplib::Response& res, const Result<core::Json>& result) {
  if (!result) {
    res.status = 400;
    send_json(res, core::dump_json(core::Json{{"error", result.error()}}));
    return;
  }
  send_json(res, core::dump_json(*result));
}

std::optional<core::Json> json_body(const std::string& body) {
  auto parsed = core::parse_json(body);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::optional<std::uint64_t> message_number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> wid_of(const core::Json& body) {
  if (!body.is_object()) return std::nullopt;
  const auto found = body.find("wid");
  if (found == body.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The connections the host holds open (the handshake's, the page's idle
// ones, the workers' and the streams') each take a descriptor; the soft
// limit of many sessions (1024) is below what they may add up to.
void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? 4096 : std::min<rlim_t>(limit.rlim_max, 4096);
  if (limit.rlim_cur >= wanted) return;
  limit.rlim_cur = wanted;
  (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

class WebServer {
 public:
  WebServer(const WebHostOptions& options, WebDesktop& host, Bridge& bridge, RequestGuard& guard,
            std::optional<SimControls> sim)
      : host_(host), bridge_(bridge), guard_(guard), assets_(options.data_dir), sim_(std::move(sim)) {}

  void install(httplib::Server& server) {
    server.set_payload_max_length(kMaxBody);
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (guard(req, res)) {
        if (GuardedServer::head_showed_token()) return httplib::Server::HandlerResponse::Unhandled;
        refuse(res);
      }
      // The body of a refused request stays unread: nothing may follow it.
      GuardedServer::close_after_answer();
      return httplib::Server::HandlerResponse::Handled;
    });
    server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
      if (res.status == 404 || res.status == 405 || res.status == 400) {
        // The asset route answers every miss alike, other methods included.
        const int status = req.path.starts_with("/asset/") ? 403 : res.status;
        refuse(res);
        res.status = status;
      }
    });

    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
      security_headers(res);
      res.set_redirect("/desktop", 303);
    });
    server.Get("/desktop", [this](const httplib::Request& req, httplib::Response& res) { page(req, res, "/desktop.html"); });
    server.Get(R"(/asset/(.*))", [this](const httplib::Request& req, httplib::Response& res) { asset(req, res); });
    server.Get("/events", [this](const httplib::Request& req, httplib::Response& res) { events(req, res); });
    post(server, "/ipc", [this](const httplib::Request& req, httplib::Response& res, const std::string& body) {
      ipc(req, res, body);
    });
    post(server, "/attach", [this](const httplib::Request&, httplib::Response& res, const std::string& body) {
      attach(body, res);
    });
    post(server, "/detach", [this](const httplib::Request&, httplib::Response& res, const std::string& body) {
      page_state(body, res, [this](const std::string& wid) { return host_.detach(wid); });
    });
    post(server, "/desktop/close", [this](const httplib::Request&, httplib::Response& res, const std::string& body) {
      page_state(body, res, [this](const std::string& wid) { return host_.request_close(wid); });
    });
    post(server, "/desktop/focus", [this](const httplib::Request&, httplib::Response& res, const std::string& body) {
      page_state(body, res, [this](const std::string& wid) { return host_.focus_from_desktop(wid); });
    });
    post(server, "/desktop/screen", [this](const httplib::Request&, httplib::Response& res, const std::string& body) {
      screen(body, res);
    });
    post(server, "/desktop/dialog", [this](const httplib::Request&, httplib::Response& res, const std::string& body) {
      dialog(body, res);
    });
    post(server, "/desktop/tray", [this](const httplib::Request&, httplib::Response& res, const std::string& body) {
      tray(body, res);
    });
    if (sim_) {
      server.Get("/sim/state", [this](const httplib::Request&, httplib::Response& res) {
        send_json(res, core::dump_json(sim_->state()));
      });
      post(server, R"(/sim/([a-z]+))", [this](const httplib::Request& req, httplib::Response& res, const std::string& text) {
        const auto body = json_body(text);
        if (!body) return send_result(res, std::unexpected(std::string("body must be JSON")));
        send_result(res, sim_->act(req.matches[1].str(), *body));
      });
    }
    // Everything else is a file of the embedded page, or nothing.
    server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { page(req, res, req.path); });
  }

 private:
  // Every body is read through read_body, so no framing gets past its cap;
  // a request without a body reaches the same handler with an empty one.
  template <class F>
  static void post(httplib::Server& server, const std::string& pattern, F handler) {
    server.Post(pattern, httplib::Server::HandlerWithContentReader(
                             [handler](const httplib::Request& req, httplib::Response& res,
                                       const httplib::ContentReader& reader) {
                               auto body = read_body(reader);
                               if (!body) {
                                 GuardedServer::close_after_answer();
                                 security_headers(res);
                                 res.status = 413;
                                 res.set_content("request body too large", "text/plain; charset=utf-8");
                                 return;
                               }
                               handler(req, res, *body);
                             }));
    server.Post(pattern, httplib::Server::Handler([handler](const httplib::Request& req, httplib::Response& res) {
                  handler(req, res, req.body);
                }));
  }

  bool guard(const httplib::Request& req, httplib::Response& res) {
    // Bodies come as sent: a compressed one would be inflated past the body
    // limit before any route saw it, and no page of ours compresses.
    if (const auto encoding = header(req, "Content-Encoding"); encoding && *encoding != "identity") {
      refuse(res);
      res.status = 415;
      return false;
    }
    const bool state_changing = req.method != "GET" && req.method != "HEAD";
    if (!guard_.host_ok(header(req, "Host").value_or("")) ||
        !guard_.origin_ok(header(req, "Origin"), state_changing) ||
        !guard_.fetch_site_ok(header(req, "Sec-Fetch-Site"))) {
      refuse(res);
      return false;
    }
    // The printed link: trades the token for the cookie and drops it from
    // the address bar at once.
    if (req.path == "/" && req.has_param("t")) {
      if (!guard_.token_matches(req.get_param_value("t"))) {
        refuse(res);
        return false;
      }
      security_headers(res);
      res.set_header("Set-Cookie", guard_.set_cookie_header());
      res.set_redirect("/desktop", 303);
      return false;
    }
    if (!guard_.cookie_ok(header(req, "Cookie"))) {
      refuse(res);
      return false;
    }
    return true;
  }

  void page(const httplib::Request& req, httplib::Response& res, std::string_view path) {
    auto file = page_files_.answer(path, accepts_brotli(GuardedServer::accepted_encodings()),
                                   header(req, "If-None-Match"));
    if (file.status == 404) {
      refuse(res);
      res.status = 404;
      return;
    }
    security_headers(res, file.cache_control);
    res.set_header("ETag", file.etag);
    res.set_header("Vary", "Accept-Encoding");
    if (!file.link.empty()) res.set_header("Link", file.link);
    if (file.status == 304) {
      res.status = 304;
      return;
    }
    if (!file.encoding.empty()) res.set_header("Content-Encoding", std::string(file.encoding));
    res.set_content(std::move(file.body), std::string(file.mime));
  }

  void asset(const httplib::Request& req, httplib::Response& res) {
    // The server decoded the path once already; it is not decoded again.
    const auto resolved = assets_.resolve_path(req.matches[1].str());
    auto body = resolved ? assets_.read(*resolved) : std::unexpected(resolved.error());
    if (!body) return refuse(res);
    security_headers(res);
    res.set_content(std::move(*body), std::string(mime_type_for(resolved->string())));
  }

  void ipc(const httplib::Request& req, httplib::Response& res, const std::string& body_text) {
    std::string wid;
    IpcRequest call;
    if (req.get_header_value("Content-Type") == "application/octet-stream") {
      wid = req.get_param_value("wid");
      call.cmd = req.get_param_value("cmd");
      auto id = core::parse_json(req.get_param_value("id"));
      call.id = id ? *id : core::Json(nullptr);
      call.args = commands::RawBytes{body_text};
      if (call.cmd.empty()) return send_json(res, ipc_failure(call.id, "a call needs a command name"));
    } else {
      auto parsed = parse_ipc_request(body_text);
      if (!parsed) return send_json(res, ipc_failure(nullptr, parsed.error()));
      call = std::move(*parsed);
      const auto body = core::parse_json(body_text);
      wid = body ? wid_of(*body).value_or("") : "";
    }
    const auto label = host_.label_of_wid(wid);
    if (!label) return refuse(res);

    auto answer = std::make_shared<std::promise<std::string>>();
    auto future = answer->get_future();
    bridge_.handle(*label, true, std::move(call), [answer](std::string text) { answer->set_value(std::move(text)); });
    std::string text = future.get();
    send_json(res, text);
    release_answer(text);
  }

  void events(const httplib::Request& req, httplib::Response& res) {
    const std::string wid = req.get_param_value("wid");
    if (wid != "desktop" && !host_.label_of_wid(wid)) return refuse(res);
    if (open_streams_.fetch_add(1) >= kMaxEventStreams) {
      open_streams_.fetch_sub(1);
      refuse(res);
      res.status = 503;
      return;
    }
    // Where the browser was: its own reconnect says so in the header, a tab
    // that takes over another's stream in the query.
    auto since = message_number(req.get_param_value("since"));
    if (!since) since = message_number(header(req, "Last-Event-ID").value_or(""));
    security_headers(res);
    auto cursor = std::make_shared<WebDesktop::StreamCursor>(host_.open_stream(since));
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, wid, cursor](std::size_t, httplib::DataSink& sink) {
          auto data = host_.next_stream_data(wid, *cursor, kStreamHeartbeat);
          if (!data) {
            sink.done();
            return true;
          }
          if (data->empty()) data->push_back(": idle\n\n");
          for (const std::string& line : *data) {
            if (!sink.write(line.data(), line.size())) return false;
          }
          return true;
        },
        [this, cursor](bool) {
          host_.close_stream(*cursor);
          open_streams_.fetch_sub(1);
        });
  }

  // The page learns its label from the host's record, never the reverse.
  void attach(const std::string& text, httplib::Response& res) {
    const auto body = json_body(text);
    const auto wid = body ? wid_of(*body) : std::nullopt;
    const auto label = wid ? host_.label_of_wid(*wid) : std::nullopt;
    if (!label || !host_.attach(*wid)) return refuse(res);
    send_json(res, core::dump_json(core::Json{{"label", *label}}));
  }

  template <class F>
  void page_state(const std::string& text, httplib::Response& res, F&& f) {
    const auto body = json_body(text);
    const auto wid = body ? wid_of(*body) : std::nullopt;
    if (!wid || !f(*wid)) return refuse(res);
    send_json(res, "null");
  }

  void screen(const std::string& text, httplib::Response& res) {
    const auto body = json_body(text);
    if (!body || !body->is_object()) return refuse(res);
    const auto number = [&](const char* key, double fallback) {
      const auto found = body->find(key);
      return found != body->end() && found->is_number() ? found->get<double>() : fallback;
    };
    const double scale = number("scale", 1.0);
    host_.set_screen(VirtualScreen{static_cast<std::int32_t>(number("width", 1280) * scale),
                                   static_cast<std::int32_t>(number("height", 800) * scale), scale});
    send_json(res, "null");
  }

  // {item: id} chooses a menu item, {} clicks the icon.
  void tray(const std::string& text, httplib::Response& res) {
    const auto body = json_body(text);
    if (!body || !body->is_object()) return refuse(res);
    std::optional<std::string> item;
    if (const auto found = body->find("item"); found != body->end()) {
      if (!found->is_string()) return refuse(res);
      item = found->get<std::string>();
    }
    if (!host_.tray_from_desktop(std::move(item))) return refuse(res);
    send_json(res, "null");
  }

  void dialog(const std::string& text, httplib::Response& res) {
    const auto body = json_body(text);
    if (!body || !body->is_object()) return refuse(res);
    const auto id = body->find("id");
    const auto path = body->find("path");
    if (id == body->end() || !id->is_number_unsigned() || path == body->end() ||
        !(path->is_null() || path->is_string())) {
      return refuse(res);
    }
    const std::optional<std::string> chosen =
        path->is_string() ? std::optional<std::string>(path->get<std::string>()) : std::nullopt;
    if (!host_.answer_dialog(id->get<std::uint64_t>(), chosen)) return refuse(res);
    send_json(res, "null");
  }

  WebDesktop& host_;
  Bridge& bridge_;
  RequestGuard& guard_;
  AssetScope assets_;
  PageFiles page_files_;
  std::optional<SimControls> sim_;
  std::atomic<int> open_streams_{0};
};

}  // namespace

int run_web_host(const WebHostOptions& options, platform::PlatformBackend& backend,
                 const commands::Dispatcher& dispatcher, std::shared_ptr<core::StateRegistry> registry,
                 Setup setup) {
  const auto token = make_token();
  if (!token) {
    std::fputs("marlovent: no random token could be made\n", stderr);
    return 1;
  }
  raise_open_file_limit();
  GuardedServer server;
  const int port = options.port == 0 ? server.bind_to_any_port("127.0.0.1")
                                     : (server.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
  if (port <= 0) {
    std::fputs("marlovent: the web host could not listen on 127.0.0.1\n", stderr);
    return 1;
  }
  RequestGuard guard(*token, static_cast<std::uint16_t>(port));
  server.set_guard(guard);

  platform::Platform facilities = backend.platform();
  // The host and the bridge live until the process ends, as the gtk host's
  // do: the threads setup started (watchers, hooks) and detached command
  // tasks still use them after the loop stops, and the process ends without
  // stopping those. The connection threads, which the server joins, are the
  // only users of what goes when this returns.
  WebDesktop& host = kept_until_exit(new WebDesktop(std::move(registry), facilities.desktop, facilities.tray));
  Bridge& bridge = kept_until_exit(new Bridge(host, dispatcher));
  if (auto made = host.create_window(main_window_options()); !made) {
    std::fprintf(stderr, "marlovent: %s\n", made.error().c_str());
    return 1;
  }

  std::optional<SimControls> sim;
  if (auto* desktop = dynamic_cast<platform::sim::SimDesktop*>(&backend); desktop && !options.real_desktop) {
    sim.emplace(host, *desktop);
  }
  WebServer routes(options, host, bridge, guard, std::move(sim));
  routes.install(server);
  std::atomic<bool> listener_done = false;
  std::thread listener([&server, &listener_done] {
    server.listen_after_bind();
    listener_done = true;
  });

  int code = 0;
  if (setup) {
    if (auto ready = setup(host, bridge); !ready) {
      std::fprintf(stderr, "marlovent: start-up failed: %s\n", ready.error().c_str());
      code = kStartUpFailedExitCode;
    }
  }
  if (code == 0) {
    std::fprintf(options.url_out, "http://127.0.0.1:%d/?t=%s\n", port, guard.token().c_str());
    std::fflush(options.url_out);
    code = host.run();
  }
  host.shut_down();
  bridge.stop();
  // The server ignores a stop that comes before its listener runs, and would
  // then listen for good: a host that exits at once waits for it first.
  while (!server.is_running() && !listener_done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server.stop();
  listener.join();
  return code;
}

}  // namespace marlovent::host::web
