/*
 * Joins three views of the system by socket inode and pid: a netlink dump of connected Unix
 * sockets, the descriptor links under /proc, and the client pids the X server reports through
 * XRes. Our own connection leads to the server's listening address, that address selects the
 * client-end inodes, and the /proc walk turns those into holder pids. Connections without a holder
 * among the live clients are the candidates, narrowed to one certain set or pooled as possible
 * ones. The helpers share no state and hand everything on by value.
 */
#include "platform/x11/x11_connection_holder.h"

#include <dirent.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include <X11/extensions/XRes.h>

#include "core/unique_fd.h"
#include "platform/x11/x11_display.h"

namespace marlovent::platform::x11 {

namespace {

struct LocalSocket {
  // Inode of the other end. It stays 0 when the dump gives no peer, and the search for client ends
  // skips such entries.
  std::uint32_t peer = 0;
  // The address it is bound to; an accepted socket carries its listener's.
  std::string name;
};

// Every connected local stream socket of this network namespace, by inode:
// one dump of the kernel's socket diagnostics, open to any user.
std::optional<std::map<std::uint32_t, LocalSocket>> connected_local_sockets() {
  core::UniqueFd link(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (link.get() < 0) return std::nullopt;
  struct {
    nlmsghdr header;
    unix_diag_req request;
  } ask{};
  ask.header.nlmsg_len = sizeof(ask);
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.request.sdiag_family = AF_UNIX;
  // The mask has one bit per TCP state number, which Unix sockets reuse: TCP_ESTABLISHED is 1, so
  // the mask is 2 and listening sockets stay out of the dump.
  ask.request.udiag_states = 1u << TCP_ESTABLISHED;
  ask.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_PEER;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(link.get(), &ask, sizeof(ask), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) < 0) {
    return std::nullopt;
  }
  std::map<std::uint32_t, LocalSocket> out;
  // Message headers are read in place, hence the alignment. One datagram can hold many messages
  // and a dump can span many datagrams, so the loop runs until NLMSG_DONE.
  alignas(nlmsghdr) std::array<char, 32768> buffer{};
  for (;;) {
    const ssize_t got = ::recv(link.get(), buffer.data(), buffer.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    // A dump that breaks off yields nullopt, not the part read so far: a partial map could hide
    // connections and make the choice among the rest look certain.
    if (got <= 0) return std::nullopt;
    auto left = static_cast<unsigned int>(got);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left)) {
      if (header->nlmsg_type == NLMSG_DONE) return out;
      if (header->nlmsg_type == NLMSG_ERROR) return std::nullopt;
      // Without this check the subtraction for `attribute_left` could wrap around on a short
      // message.
      if (header->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg))) continue;
      const auto* entry = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
      LocalSocket socket;
      auto attribute_left = static_cast<unsigned int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(*entry)));
      for (auto* attribute = reinterpret_cast<rtattr*>(const_cast<unix_diag_msg*>(entry) + 1);
           RTA_OK(attribute, attribute_left); attribute = RTA_NEXT(attribute, attribute_left)) {
        const auto* data = static_cast<const char*>(RTA_DATA(attribute));
        const std::size_t size = RTA_PAYLOAD(attribute);
        // Taken with its length, since an abstract address starts with a NUL byte and would read
        // as empty as a C string.
        if (attribute->rta_type == UNIX_DIAG_NAME) socket.name.assign(data, size);
        if (attribute->rta_type == UNIX_DIAG_PEER && size >= sizeof(std::uint32_t)) {
          std::copy_n(data, sizeof(socket.peer), reinterpret_cast<char*>(&socket.peer));
        }
      }
      out.emplace(entry->udiag_ino, std::move(socket));
    }
  }
}

struct ProcessState {
  char state = '?';
  std::uint32_t group = 0;
};

std::optional<ProcessState> process_state(std::uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The name in parentheses may hold any character, ")" too.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // For `12 (a) b) S 1 12` the text after the last `)` is ` S 1 12`: state S, parent 1, group 12.
  // The parent is read only to get past it.
  std::istringstream fields(line.substr(close + 1));
  ProcessState out;
  long long parent = 0;
  long long group = 0;
  if (!(fields >> out.state >> parent >> group) || group < 0) return std::nullopt;
  out.group = static_cast<std::uint32_t>(group);
  return out;
}

// A zombie has closed every descriptor: it is as gone as an ended process.
bool alive(std::uint32_t pid) {
  const auto state = process_state(pid);
  return state && state->state != 'Z' && state->state != 'X';
}

// Accepts only text that is a number from end to end: "123" passes, while "self", "12a", an empty
// text and a value above 32 bits give nullopt. In /proc this picks out the process directories.
std::optional<std::uint32_t> number_of(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Which of our processes hold each of `wanted`: the descriptors of every
// process of this user (those of others cannot be read).
std::map<std::uint32_t, std::vector<std::uint32_t>> holders_of(const std::set<std::uint32_t>& wanted) {
  std::map<std::uint32_t, std::vector<std::uint32_t>> out;
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return out;
  const uid_t user = ::geteuid();
  while (const dirent* process = ::readdir(processes)) {
    const auto pid = number_of(process->d_name);
    if (!pid) continue;
    struct stat owner {};
    // A process that ended since readdir fails the stat and is passed over like one of another
    // user.
    if (::fstatat(::dirfd(processes), process->d_name, &owner, 0) != 0 || owner.st_uid != user) continue;
    const std::string fds = "/proc/" + std::string(process->d_name) + "/fd";
    DIR* descriptors = ::opendir(fds.c_str());
    if (descriptors == nullptr) continue;
    while (const dirent* descriptor = ::readdir(descriptors)) {
      std::array<char, 64> target{};
      const ssize_t n = ::readlinkat(::dirfd(descriptors), descriptor->d_name, target.data(), target.size());
      if (n <= 0) continue;
      constexpr std::string_view kSocket = "socket:[";
      const std::string_view link(target.data(), static_cast<std::size_t>(n));
      if (!link.starts_with(kSocket) || !link.ends_with(']')) continue;
      // `socket:[4711]` has 13 characters; without the 8 of the prefix and the closing bracket,
      // `4711` is left. The prefix ends in `[`, so the bracket is always a character of its own
      // and the length cannot wrap.
      const auto inode = number_of(link.substr(kSocket.size(), link.size() - kSocket.size() - 1));
      if (!inode || !wanted.contains(*inode)) continue;
      auto& holders = out[*inode];
      // A process can hold one socket under several descriptors, but is listed once.
      if (std::find(holders.begin(), holders.end(), *pid) == holders.end()) holders.push_back(*pid);
    }
    ::closedir(descriptors);
  }
  ::closedir(processes);
  for (auto& [inode, holders] : out) std::sort(holders.begin(), holders.end());
  return out;
}

// The pid of every client the server knows one for; nullopt when it cannot
// say.
std::optional<std::vector<std::uint32_t>> client_pids(Display* display) {
  XResClientIdSpec every{None, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* values = nullptr;
  ErrorTrap trap(display);
  const Status status = XResQueryClientIds(display, 1, &every, &count, &values);
  // Forces any error of the query to arrive while the trap is still in place.
  XSync(display, False);
  std::optional<std::vector<std::uint32_t>> out;
  if (status == Success && trap.error_code() == 0 && values != nullptr) {
    // An answer without pids is an empty list, which the caller treats differently from nullopt.
    out.emplace();
    for (long i = 0; i < count; ++i) {
      if (XResGetClientIdType(&values[i]) != XRES_CLIENT_ID_PID) continue;
      const pid_t pid = XResGetClientPid(&values[i]);
      if (pid > 0) out->push_back(static_cast<std::uint32_t>(pid));
    }
  }
  if (values != nullptr) XResClientIdsDestroy(count, values);
  return out;
}

}  // namespace

ConnectionHolders holders_of_connection_made_by(Display* display, std::uint32_t maker) {
  if (maker == 0 || alive(maker)) return {};
  const auto sockets = connected_local_sockets();
  if (!sockets) return {};
  // The server's end of our own connection names the address the server
  // listens on; its other accepted sockets are the ends of its clients.
  struct stat own {};
  if (::fstat(ConnectionNumber(display), &own) != 0) return {};
  // The inode from fstat is the same number the socket dump and the /proc links use, which is what
  // lets the three be joined.
  const auto ours = sockets->find(static_cast<std::uint32_t>(own.st_ino));
  if (ours == sockets->end()) return {};
  const auto server_end = sockets->find(ours->second.peer);
  if (server_end == sockets->end() || server_end->second.name.empty()) return {};
  std::set<std::uint32_t> client_ends;
  // Say our end is inode 500 and its peer 501. If socket 701 carries the same name as 501 and has
  // peer 700, then 700 is the client end of another connection to this server. Our own 500 is
  // collected the same way.
  for (const auto& [inode, socket] : *sockets) {
    if (socket.peer != 0 && socket.name == server_end->second.name) client_ends.insert(socket.peer);
  }

  const auto pids = client_pids(display);
  if (!pids) return {};
  std::set<std::uint32_t> live_clients;
  std::size_t gone_clients = 0;
  for (const std::uint32_t pid : *pids) {
    if (alive(pid)) {
      live_clients.insert(pid);
    } else {
      // Counted per reported client, not per pid: a gone process named for two connections counts
      // twice, which rules out the single match below.
      ++gone_clients;
    }
  }
  // A connection none of whose holders is a client the server names was
  // made by a process that is gone.
  std::vector<std::vector<std::uint32_t>> orphaned;
  // A client end that no readable process holds is absent from this map, so it never counts as
  // orphaned.
  for (auto& [inode, holders] : holders_of(client_ends)) {
    if (std::none_of(holders.begin(), holders.end(), [&](std::uint32_t pid) { return live_clients.contains(pid); })) {
      orphaned.push_back(std::move(holders));
    }
  }
  ConnectionHolders out;
  // One orphaned connection and one gone client must belong together. With more of either, the
  // pairing needs the further evidence below.
  if (orphaned.size() == 1 && gone_clients == 1) {
    out.certain = std::move(orphaned.front());
    return out;
  }
  // Several: the one forked by a maker that led its process group (a
  // command a shell ran as a job) keeps the maker's pid as its group.
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < orphaned.size(); ++i) {
    const auto& holders = orphaned[i];
    // If maker 4000 led group 4000, its forked child 4001 still reports group 4000 after the maker
    // has exited.
    if (std::any_of(holders.begin(), holders.end(), [&](std::uint32_t pid) {
          const auto state = process_state(pid);
          return state && state->group == maker;
        })) {
      kept.push_back(i);
    }
  }
  if (kept.size() == 1) {
    out.certain = std::move(orphaned[kept.front()]);
    return out;
  }
  for (const auto& holders : orphaned) out.possible.insert(out.possible.end(), holders.begin(), holders.end());
  // One process may hold several of these connections, and `unique` drops only neighbouring
  // duplicates, so the sort has to come first.
  std::sort(out.possible.begin(), out.possible.end());
  out.possible.erase(std::unique(out.possible.begin(), out.possible.end()), out.possible.end());
  return out;
}

}  // namespace marlovent::platform::x11
