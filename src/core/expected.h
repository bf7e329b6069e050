#pragma once
// The result of everything that can fail. The standard library we build
// against declares std::expected without [[nodiscard]], so an error returned
// and then dropped compiled without a word. This type is the standard one
// with the attribute: values, std::unexpected and std::expected convert to it
// as before, and a call whose result is ignored no longer builds. Where
// ignoring really is right, say why with core::discard(result, "reason").
#include <cstddef>
#include <expected>
#include <type_traits>
#include <utility>

namespace marlovent::core {

template <class T, class E>
class Expected;

namespace detail {
template <class U>
inline constexpr bool is_result_like = false;
template <class T, class E>
inline constexpr bool is_result_like<Expected<T, E>> = true;
template <class T, class E>
inline constexpr bool is_result_like<std::expected<T, E>> = true;
template <class E>
inline constexpr bool is_result_like<std::unexpected<E>> = true;
}  // namespace detail

template <class T, class E>
class [[nodiscard]] Expected : public std::expected<T, E> {
 public:
  using Base = std::expected<T, E>;
  using Base::Base;
  using Base::operator=;

  constexpr Expected() = default;
  constexpr Expected(const Base& other) : Base(other) {}
  constexpr Expected(Base&& other) : Base(std::move(other)) {}

  // The standard comparisons take the base by reference and a value of any
  // type, so with a derived operand they either recurse or tie; these match
  // exactly and say the same thing.
  template <class T2, class E2>
  friend constexpr bool operator==(const Expected& x, const Expected<T2, E2>& y) {
    if (x.has_value() != y.has_value()) return false;
    if (!x.has_value()) return x.error() == y.error();
    if constexpr (std::is_void_v<T>) {
      return true;
    } else {
      return *x == *y;
    }
  }
  template <class E2>
  friend constexpr bool operator==(const Expected& x, const std::unexpected<E2>& e) {
    return !x.has_value() && x.error() == e.error();
  }
  template <class U>
    requires(!std::is_void_v<T> && !detail::is_result_like<U>)
  friend constexpr bool operator==(const Expected& x, const U& value) {
    return x.has_value() && *x == value;
  }
};

// Drops a result on purpose. The reason is a non-empty string literal, so
// that every dropped error says in the code why losing it is harmless; only
// results go through here, a plain value needs no excuse.
template <class T, class E, std::size_t N>
requires(N > 1) constexpr void discard(const Expected<T, E>& /*result*/, const char (&/*reason*/)[N]) {}

}  // namespace marlovent::core
