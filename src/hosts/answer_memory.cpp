/*
 * Frees an answer's storage and, from 1 MiB up, trims the heap.
 */
#include "hosts/answer_memory.h"

#include <malloc.h>

#include <cstddef>

namespace marlovent::host {
namespace {

constexpr std::size_t kLargeAnswerBytes = 1024 * 1024;

}  // namespace

void release_answer(std::string& answer) {
  // Measured first, since the swap empties the string.
  const bool large = answer.size() >= kLargeAnswerBytes;
  std::string().swap(answer);
  if (large) ::malloc_trim(0);
}

}  // namespace marlovent::host
