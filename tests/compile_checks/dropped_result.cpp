// Compiled by ctest, never linked: each CASE drops an error one way and must
// be refused by the compiler (case 8: a named discard without a reason); CASE 0 handles every result and must build, so
// a refusal cannot come from a broken header instead.
#include <functional>
#include <memory>
#include <string>

#include "core/expected.h"

namespace core = marlovent::core;

namespace {

core::Expected<void, std::string> save() { return std::unexpected(std::string("disk full")); }
core::Expected<int, std::string> count() { return 3; }

template <class T>
using Aliased = core::Expected<T, std::string>;
Aliased<bool> aliased() { return true; }

struct Store {
  virtual ~Store() = default;
  virtual core::Expected<void, std::string> write() = 0;
};
struct DiskStore : Store {
  core::Expected<void, std::string> write() override { return {}; }
};

}  // namespace

int main() {
  [[maybe_unused]] std::unique_ptr<Store> store = std::make_unique<DiskStore>();
  [[maybe_unused]] auto lambda = []() -> core::Expected<void, std::string> { return {}; };
  [[maybe_unused]] core::Expected<void, std::string> (*pointer)() = &save;
  [[maybe_unused]] std::function<core::Expected<int, std::string>()> function = &count;
#if CASE == 0
  int failures = 0;
  if (!save()) ++failures;
  if (!count()) ++failures;
  if (!aliased()) ++failures;
  if (!store->write()) ++failures;
  if (!lambda()) ++failures;
  if (!pointer()) ++failures;
  if (!function()) ++failures;
  (void)save();  // the written-out discard stays possible
  core::discard(count(), "the named discard takes its reason");
  core::Expected<int, std::string> converted = std::expected<int, std::string>(4);
  return failures + (converted.value() == 4 ? 0 : 1);
#elif CASE == 1
  save();
#elif CASE == 2
  count();
#elif CASE == 3
  aliased();
#elif CASE == 4
  store->write();
#elif CASE == 5
  lambda();
#elif CASE == 6
  pointer();
#elif CASE == 7
  function();
#elif CASE == 8
  core::discard(save(), "");
#endif
  return 0;
}
