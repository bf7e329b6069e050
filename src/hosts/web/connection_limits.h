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
//
// Every client of a loopback host has the same address, the page's browser
// too, so the address alone cannot keep the page's connections apart from
// a stranger's. A connection that carried a request with the page's token
// is trusted: it is never pushed out and never counted against those caps,
// and connections not yet trusted hold only part of the open places, so
// that however many a stranger opens the page still finds its own.
class ConnectionLimits {
 public:
  struct Caps {
    std::size_t open = 128;
    std::size_t waiting_per_client = 16;
    // Open connections that have not shown the token yet.
    std::size_t untrusted = 48;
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
    // A request on it carried the page's token.
    void trust();

   private:
    friend class ConnectionLimits;
    Slot(ConnectionLimits* owner, std::uint64_t id) : owner_(owner), id_(id) {}
    ConnectionLimits* owner_ = nullptr;
    std::uint64_t id_ = 0;
  };

  explicit ConnectionLimits(Caps caps) : caps_(caps) {}

  // An empty slot when all connections are taken: close the socket at once.
  // Before refusing one, the oldest untrusted connection waiting for a head
  // is pushed out to make room.
  Slot admit(int fd, std::string client);
  // Connections that hold a place: one pushed out and not yet gone does not.
  std::size_t open_count() const;
  std::size_t waiting_count(const std::string& client) const;

 private:
  struct Entry {
    int fd = -1;
    std::string client;
    bool waiting = false;
    bool trusted = false;
    // Shut down, its thread not yet gone: it holds no place any more.
    bool pushed_out = false;
  };

  void set_waiting(std::uint64_t id, bool waiting);
  void set_trusted(std::uint64_t id);
  void release(std::uint64_t id);
  void leave_queue_locked(std::uint64_t id, Entry& entry);
  void push_out_locked(std::uint64_t id);
  // The oldest untrusted connection waiting for a head, pushed out; false
  // when there is none.
  bool push_out_oldest_locked();

  std::size_t live_ = 0;
  std::size_t untrusted_live_ = 0;

  const Caps caps_;
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Entry> open_;
  // Per client, its waiting connections, oldest first.
  std::map<std::string, std::list<std::uint64_t>> waiting_;
};

}  // namespace marlovent::host::web
