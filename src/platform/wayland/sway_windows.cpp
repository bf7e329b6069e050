/*
 * Finds the focused window by asking sway over its IPC socket and searching the tree of containers
 * it answers with. Each question opens its own connection, sends one header without a payload and
 * reads one framed JSON answer, so no state is kept between calls. The search is separate from the
 * socket and works on a tree from any source. A failure on the way, from an unset variable to an
 * answer that does not parse, ends as an empty optional without a reason.
 */
#include "platform/wayland/sway_windows.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/unique_fd.h"

namespace marlovent::platform::wayland {

namespace {

constexpr std::string_view kMagic = "i3-ipc";
constexpr std::uint32_t kGetTree = 4;
// sway answers at once; a loaded machine still answers within seconds.
constexpr int kAnswerTimeoutMs = 3000;
// A tree of many windows is a few hundred kilobytes.
constexpr std::uint32_t kMaxAnswer = 64u * 1024 * 1024;

// A missing field and one that is no integer both read as 0, so callers cannot tell them from a
// real 0.
std::int32_t int_field(const core::Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return 0;
  return found->get<std::int32_t>();
}

std::string text_field(const core::Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Searches depth first, a node before its children. The result points into the given tree and is
// valid only while that tree lives.
const core::Json* focused_node(const core::Json& node) {
  if (!node.is_object()) return nullptr;
  const auto focused = node.find("focused");
  if (focused != node.end() && focused->is_boolean() && focused->get<bool>()) return &node;
  // sway lists floating windows apart from tiled ones; without the second list a focused floating
  // window would not be found.
  for (const char* children : {"nodes", "floating_nodes"}) {
    const auto list = node.find(children);
    if (list == node.end() || !list->is_array()) continue;
    for (const core::Json& child : *list) {
      if (const core::Json* found = focused_node(child)) return found;
    }
  }
  return nullptr;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error instead of a SIGPIPE that would end the process.
    const ssize_t wrote = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

bool read_all(int fd, char* out, std::size_t size) {
  while (size > 0) {
    pollfd ready{fd, POLLIN, 0};
    // The timeout starts anew for each piece: it bounds the silence between pieces, not the whole
    // read.
    const int polled = ::poll(&ready, 1, kAnswerTimeoutMs);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    const ssize_t got = ::read(fd, out, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

std::optional<core::Json> ask(std::uint32_t type) {
  const char* path = std::getenv("SWAYSOCK");
  if (path == nullptr || *path == '\0') return std::nullopt;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path as long as the array is refused too, since strcpy also writes the terminating zero.
  if (std::strlen(path) >= sizeof address.sun_path) return std::nullopt;
  std::strcpy(address.sun_path, path);
  core::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0 || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return std::nullopt;
  // The header: the magic, then the payload's length and the message type
  // in the machine's byte order.
  std::string message(kMagic);
  const std::array<std::uint32_t, 2> header{0, type};
  message.append(reinterpret_cast<const char*>(header.data()), sizeof header);
  if (!write_all(fd.get(), message)) return std::nullopt;
  // Six bytes of magic and two 32-bit numbers, 14 in all; the length starts at offset 6, which is
  // not aligned, so it is copied out with memcpy.
  std::array<char, kMagic.size() + 8> reply{};
  if (!read_all(fd.get(), reply.data(), reply.size())) return std::nullopt;
  if (std::string_view(reply.data(), kMagic.size()) != kMagic) return std::nullopt;
  std::uint32_t length = 0;
  std::memcpy(&length, reply.data() + kMagic.size(), sizeof length);
  // Checked before the string is allocated, as the length alone could ask for almost 4 GiB.
  if (length > kMaxAnswer) return std::nullopt;
  std::string payload(length, '\0');
  if (!read_all(fd.get(), payload.data(), payload.size())) return std::nullopt;
  auto parsed = core::parse_json(payload);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace

std::optional<SwayWindow> focused_window_in(const core::Json& tree) {
  const core::Json* node = focused_node(tree);
  if (node == nullptr) return std::nullopt;
  // A focused workspace or output holds no window of its own.
  const std::string type = text_field(*node, "type");
  if (type != "con" && type != "floating_con") return std::nullopt;
  const auto rect = node->find("rect");
  const auto inner = node->find("window_rect");
  if (rect == node->end() || !rect->is_object()) return std::nullopt;
  SwayWindow window;
  std::int32_t left = int_field(*rect, "x");
  std::int32_t top = int_field(*rect, "y");
  std::int32_t width = int_field(*rect, "width");
  std::int32_t height = int_field(*rect, "height");
  // The content sits at window_rect inside the container's rect.
  if (inner != node->end() && inner->is_object() && int_field(*inner, "width") > 0) {
    // A rect at 100,50 with a window_rect at 2,30 sized 796x568 gives content from 102,80 to
    // 898,648.
    left += int_field(*inner, "x");
    top += int_field(*inner, "y");
    width = int_field(*inner, "width");
    height = int_field(*inner, "height");
  }
  window.content = Rect{left, top, left + width, top + height};
  window.app_id = text_field(*node, "app_id");
  if (window.app_id.empty()) {
    const auto properties = node->find("window_properties");
    if (properties != node->end() && properties->is_object()) window.app_id = text_field(*properties, "class");
  }
  window.title = text_field(*node, "name");
  const std::int32_t pid = int_field(*node, "pid");
  // A missing or negative pid becomes 0, the field's default.
  window.pid = pid > 0 ? static_cast<std::uint32_t>(pid) : 0;
  return window;
}

std::optional<SwayWindow> sway_focused_window() {
  const auto tree = ask(kGetTree);
  if (!tree) return std::nullopt;
  return focused_window_in(*tree);
}

// Fetches and parses the whole tree, and is true even when no window has the focus.
bool sway_answers() { return ask(kGetTree).has_value(); }

}  // namespace marlovent::platform::wayland
