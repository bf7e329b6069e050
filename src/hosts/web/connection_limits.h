#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>

namespace marlovent::host::web {

// The open connections of the web host and what each may hold. A client
// that opens connections and never finishes a request head would otherwise
// keep every connection thread, and the page's own calls would wait behind
// it: each client may have only so many connections waiting for a head, and
// a new one pushes the client's oldest waiting one out (its socket is shut
// down, so the thread reading it returns at once).
class ConnectionLimits {
 public:
  struct Caps {
    std::size_t open = 128;
    std::size_t waiting_per_client = 16;
  };

  // One admitted connection; unregisters on destruction, which must come
  // before its socket is closed (a shut-down of a reused number would hit
  // another connection).
  class Slot {
   public:
    Slot() = default;
    Slot(Slot&& other) noexcept;
    Slot& operator=(Slot&&) = delete;
    ~Slot();

    explicit operator bool() const { return owner_ != nullptr; }
    // The connection now waits for (or reads) a request head.
    void awaiting_head();
    // Its head is complete: it no longer counts as waiting.
    void head_read();

   private:
    friend class ConnectionLimits;
    Slot(ConnectionLimits* owner, std::uint64_t id) : owner_(owner), id_(id) {}
    ConnectionLimits* owner_ = nullptr;
    std::uint64_t id_ = 0;
  };

  explicit ConnectionLimits(Caps caps) : caps_(caps) {}

  // An empty slot when all connections are taken: close the socket at once.
  Slot admit(int fd, std::string client);
  std::size_t open_count() const;
  std::size_t waiting_count(const std::string& client) const;

 private:
  struct Entry {
    int fd = -1;
    std::string client;
    bool waiting = false;
  };

  void set_waiting(std::uint64_t id, bool waiting);
  void release(std::uint64_t id);

  const Caps caps_;
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Entry> open_;
  // Per client, its waiting connections, oldest first.
  std::map<std::string, std::list<std::uint64_t>> waiting_;
};

}  // namespace marlovent::host::web
