#pragma once

// Command bodies answer their value or one fixed message; the store error's
// own text never reaches the page.

#include "core/expected.h"
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "storage/clipboard_repository_error.h"

namespace marlovent::history {

template <class T, class E>
core::Expected<T, std::string> answer_or(core::Expected<T, E> result, std::string_view message) {
  if (!result) return std::unexpected(std::string(message));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

template <class T, class E, class Mapper>
requires std::is_invocable_r_v<std::string, Mapper, const E&> core::Expected<T, std::string> answer_or(
    core::Expected<T, E> result, Mapper message) {
  if (!result) return std::unexpected(message(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace marlovent::history
