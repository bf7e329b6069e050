#pragma once

#include "core/expected.h"
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace marlovent::core {

// Starts a detached thread that carries `name` in our own registry (full
// text) and, cut to the 15 bytes the kernel keeps, as its OS name. Fails
// only when the system cannot create a thread.
core::Expected<void, std::error_code> spawn_detached_thread(std::string name, std::function<void()> body);

// The name given to the current thread by spawn_detached_thread or
// set_current_thread_name; empty for threads started otherwise.
const std::string& current_thread_name();
void set_current_thread_name(std::string name);

// Gives the current thread the lowest scheduling weight (nice 19): for
// background work that must not slow what a person waits for, yet still
// runs on a busy machine. Nothing happens where the system refuses.
void lower_current_thread_priority();

}  // namespace marlovent::core
