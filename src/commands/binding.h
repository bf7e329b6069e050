#pragma once

#include <exception>
#include "core/expected.h"
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/arg_types.h"
#include "commands/call.h"
#include "commands/refusals.h"
#include "commands/result_types.h"
#include "commands/service_names.h"
#include "core/record_fields.h"
#include "core/state_registry.h"

namespace marlovent::commands {

// What the command fixture records of each parameter.
struct ParamInfo {
  std::string key;
  std::string kind;  // "service", "app" or "arg"
  std::string type;  // service type name or argument type word; empty for app
  // The field lists an argument's type needs, when every part of it is
  // described; null otherwise.
  void (*add_schema)(core::Json& schema) = nullptr;
};

// Everything a parameter may need while it is obtained.
struct Invocation {
  const CommandCall& call;
  const core::StateRegistry& registry;
  std::string_view command;
};

template <class T>
struct Service {
  std::string_view key;
  using Value = std::shared_ptr<T>;

  ParamInfo info() const { return {std::string(key), "service", std::string(ServiceName<T>::value)}; }
  core::Expected<Value, std::string> obtain(const Invocation& in) const {
    auto service = in.registry.try_get<T>();
    if (!service) return std::unexpected(state_not_managed_text(key, in.command));
    return service;
  }
  static T& pass(Value& value) { return *value; }
};

struct App {
  using Value = std::shared_ptr<AppHandle>;

  ParamInfo info() const { return {"app", "app", ""}; }
  core::Expected<Value, std::string> obtain(const Invocation& in) const { return in.call.app; }
  static const std::shared_ptr<AppHandle>& pass(Value& value) { return value; }
};

template <class T>
struct Arg {
  std::string_view key;
  using Value = T;

  ParamInfo info() const {
    ParamInfo out{std::string(key), "arg", ArgType<T>::word()};
    if constexpr (core::has_type_word<T>()) out.add_schema = [](core::Json& schema) { core::add_schema<T>(schema); };
    return out;
  }

  core::Expected<Value, std::string> obtain(const Invocation& in) const {
    if (std::holds_alternative<RawBytes>(in.call.args)) {
      return std::unexpected(bytes_payload_text(key, in.command));
    }
    const auto& args = std::get<core::Json>(in.call.args);
    // Arguments that are not an object count as all absent.
    const core::Json* value = nullptr;
    if (args.is_object()) {
      const auto found = args.find(key);
      if (found != args.end()) value = &*found;
    }
    if (value == nullptr) {
      if constexpr (is_optional_v<T>) {
        return T{};
      } else {
        return std::unexpected(missing_key_text(key, in.command));
      }
    }
    auto decoded = ArgType<T>::decode(*value);
    if (!decoded) {
      if (decoded.error().complete) return std::unexpected(decoded.error().text);
      return std::unexpected(invalid_args_text(key, in.command, decoded.error().text));
    }
    if constexpr (std::is_same_v<T, Channel>) {
      return Channel(decoded->id(), in.call.app ? in.call.app->channels() : nullptr);
    } else {
      return std::move(*decoded);
    }
  }
  static T&& pass(Value& value) { return std::move(value); }
};

template <class T>
Service<T> service(std::string_view key) {
  return Service<T>{key};
}
inline App app() { return App{}; }
template <class T>
Arg<T> arg(std::string_view key) {
  return Arg<T>{key};
}

// One row of the command table: its name, its parameters in the order they
// are obtained, and the handler that runs the whole frame.
struct CommandBinding {
  std::string name;
  bool async = false;
  std::vector<ParamInfo> params;
  std::function<void(const CommandCall&, const core::StateRegistry&)> handler;
  // The type word of the success value ("null" for none) and the field lists
  // it needs, when every part of it is described; empty and null otherwise.
  std::string result;
  void (*add_result_schema)(core::Json& schema) = nullptr;
};

namespace detail {

template <class R>
struct BodyOutcome;  // core::Expected<T, std::string> or a plain value

template <class T>
struct BodyOutcome<core::Expected<T, std::string>> {
  using Value = T;
};

template <class T>
void answer_success(const Reply& reply, const T& value) {
  try {
    // The strict encoder refuses invalid UTF-8 instead of sending a
    // corrupted text; that surfaces as the JSON error refusal.
    reply.resolve(ResultType<T>::encode(value).dump());
  } catch (const core::Json::type_error&) {
    reply.reject(json_error_text("invalid UTF-8 found, valid UTF-8 text expected"));
  }
}

template <class Outcome>
struct SuccessValue {
  using Type = Outcome;
};
template <class T>
struct SuccessValue<core::Expected<T, std::string>> {
  using Type = T;
};

// Fills in what the page may know of the command's success value.
// The same GCC 12 false overflow warnings as type_word's, once it is inlined here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
template <class Outcome>
void describe_result(CommandBinding& binding) {
  using Value = typename SuccessValue<std::decay_t<Outcome>>::Type;
  if constexpr (std::is_void_v<Value>) {
    binding.result = "null";
  } else if constexpr (core::has_type_word<Value>()) {
    binding.result = core::type_word<Value>();
    binding.add_result_schema = [](core::Json& schema) { core::add_schema<Value>(schema); };
  }
}
#pragma GCC diagnostic pop

template <class Outcome>
void answer(const Reply& reply, Outcome&& outcome) {
  using Decayed = std::decay_t<Outcome>;
  if constexpr (requires { typename BodyOutcome<Decayed>::Value; }) {
    using Value = typename BodyOutcome<Decayed>::Value;
    if (!outcome) {
      reply.reject(std::move(outcome.error()));
    } else if constexpr (std::is_void_v<Value>) {
      reply.resolve("null");
    } else {
      answer_success(reply, *outcome);
    }
  } else {
    answer_success(reply, outcome);
  }
}

}  // namespace detail

// Builds the table row of one command from its body and its parameters. The
// body receives services as references, the application handle, then the
// decoded arguments, in parameter order. `failure_text` answers a body that
// escapes with an exception, so no failure ever goes unanswered.
template <class Body, class... Params>
CommandBinding make_command(std::string name, std::string failure_text, Body body, Params... params) {
  CommandBinding binding;
  binding.name = name;
  binding.params = {params.info()...};
  detail::describe_result<std::invoke_result_t<Body&, decltype(Params::pass(std::declval<typename Params::Value&>()))...>>(
      binding);
  binding.handler = [name, failure_text = std::move(failure_text), body = std::move(body),
                     specs = std::make_tuple(params...)](const CommandCall& call, const core::StateRegistry& registry) {
    Invocation in{call, registry, name};
    std::tuple<std::optional<typename Params::Value>...> values;
    std::optional<std::string> refusal;
    // Parameters are obtained strictly in order; the first failure answers
    // and nothing after it is looked at.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (
          [&] {
            if (refusal) return;
            auto value = std::get<I>(specs).obtain(in);
            if (!value) {
              refusal = std::move(value.error());
            } else {
              std::get<I>(values).emplace(std::move(*value));
            }
          }(),
          ...);
    }(std::index_sequence_for<Params...>{});
    if (refusal) {
      call.reply.reject(std::move(*refusal));
      return;
    }
    try {
      auto invoke = [&]<std::size_t... I>(std::index_sequence<I...>) -> decltype(auto) {
        return body(std::tuple_element_t<I, std::tuple<Params...>>::pass(*std::get<I>(values))...);
      };
      using Outcome = decltype(invoke(std::index_sequence_for<Params...>{}));
      if constexpr (std::is_void_v<Outcome>) {
        invoke(std::index_sequence_for<Params...>{});
        call.reply.resolve("null");
      } else {
        detail::answer(call.reply, invoke(std::index_sequence_for<Params...>{}));
      }
    } catch (...) {
      call.reply.reject(failure_text);
    }
  };
  return binding;
}

template <class Body, class... Params>
CommandBinding make_async_command(std::string name, std::string failure_text, Body body, Params... params) {
  CommandBinding binding = make_command(std::move(name), std::move(failure_text), std::move(body), params...);
  binding.async = true;
  return binding;
}

}  // namespace marlovent::commands
