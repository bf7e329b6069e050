#include "core/named_thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

namespace marlovent::core {
namespace {

thread_local std::string g_thread_name;  // per thread, not shared state

std::string os_thread_name(std::string_view name) {
  std::string cut(name.substr(0, 15));
  // Never leave half a UTF-8 sequence at the end of the cut.
  while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80) cut.pop_back();
  if (!cut.empty() && static_cast<unsigned char>(cut.back()) >= 0xC0) cut.pop_back();
  return cut;
}

}  // namespace

const std::string& current_thread_name() { return g_thread_name; }

void set_current_thread_name(std::string name) {
  pthread_setname_np(pthread_self(), os_thread_name(name).c_str());
  g_thread_name = std::move(name);
}

void lower_current_thread_priority() {
  // Linux weighs each thread by its own nice value, named by its thread id.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
}

core::Expected<void, std::error_code> spawn_detached_thread(std::string name, std::function<void()> body) {
  try {
    std::thread thread([name = std::move(name), body = std::move(body)]() mutable {
      set_current_thread_name(std::move(name));
      body();
    });
    thread.detach();
    return {};
  } catch (const std::system_error& error) {
    return std::unexpected(error.code());
  }
}

}  // namespace marlovent::core
