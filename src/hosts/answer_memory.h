#pragma once

// What a large answer to a page leaves freed stays with the allocator, which
// keeps it for the process; a long-running program gives it back to the
// system. The host that holds an answer last releases it once it is
// delivered, so each answer is trimmed after once, when no copy is left.

#include <string>

namespace marlovent::host {

// Empties `answer`; when it held a large answer, hands back to the system
// what the allocator keeps.
void release_answer(std::string& answer);

}  // namespace marlovent::host
