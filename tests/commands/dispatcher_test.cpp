/*
 * Drives the dispatcher with a small table of commands made for the purpose: most take one
 * argument shape and echo it, others fail, throw, use a service or stream to a channel. A call
 * goes in as a name with JSON arguments and comes back through a reply as success or error text.
 * The bodies share one run counter, which shows whether a refusal came before the body. Two
 * further tests build their own objects, one for a command that answers from a task and one for
 * the reply alone.
 */
#include "commands/dispatcher.h"

#include <future>

#include <gtest/gtest.h>

#include "support/call_recorder.h"

namespace marlovent::commands {
namespace {

using test_support::make_call;

// A service with state, registered by the fixture; its value lasts across the calls of one test.
struct Counter {
  int value = 0;
};
// Is never put in a registry, so a command that asks for it must be refused.
struct Missing {};

}  // namespace

// A template can be specialised only in a namespace that encloses it, which the unnamed one does
// not. That is why the unnamed namespace is closed before these specialisations and opened again
// after them.
template <>
struct ServiceName<Counter> {
  static constexpr std::string_view value = "Counter";
};
template <>
struct ServiceName<Missing> {
  static constexpr std::string_view value = "Missing";
};

namespace {

// One command per argument shape, each echoing what its body received so a
// case can tell what was decoded.
std::vector<CommandBinding> test_table(int& body_runs) {
  // The bodies keep a reference to body_runs, so the integer must outlive the returned table.
  std::vector<CommandBinding> table;
  // One generic lambda serves each plain argument type; the type it receives is set by the arg<>
  // beside it.
  auto echo = [&body_runs](auto value) {
    ++body_runs;
    return core::Json(value);
  };
  table.push_back(make_command("take_bool", "failed", echo, arg<bool>("flag")));
  table.push_back(make_command("take_text", "failed", echo, arg<std::string>("text")));
  table.push_back(make_command("take_i64", "failed", echo, arg<std::int64_t>("n")));
  table.push_back(make_command("take_u32", "failed", echo, arg<std::uint32_t>("n")));
  table.push_back(make_command("take_i32", "failed", echo, arg<std::int32_t>("n")));
  table.push_back(make_command("take_u64", "failed", echo, arg<std::uint64_t>("n")));
  table.push_back(make_command("take_texts", "failed", echo, arg<std::vector<std::string>>("items")));
  table.push_back(make_command("take_ids", "failed", echo, arg<std::vector<std::int64_t>>("ids")));
  // Has its own body because an absent number must be told apart from a given one: it answers
  // "none" for both a missing key and null.
  table.push_back(make_command(
      "take_optional", "failed",
      [&body_runs](std::optional<std::uint32_t> n) {
        ++body_runs;
        return n ? core::Json(*n) : core::Json("none");
      },
      arg<std::optional<std::uint32_t>>("n")));
  // Returns both values in an array, which shows that they reach the body in declared order and
  // with their own types.
  table.push_back(make_command(
      "take_two", "failed",
      [&body_runs](std::int64_t a, std::string b) {
        ++body_runs;
        return core::Json::array({a, b});
      },
      arg<std::int64_t>("first"), arg<std::string>("second")));
  // Mixes a service with an argument. The service comes from the registry by type, so a "counter"
  // key sent in the arguments has no effect.
  table.push_back(make_command(
      "count", "failed",
      [&body_runs](Counter& counter, std::int64_t by) {
        ++body_runs;
        counter.value += static_cast<int>(by);
        return std::int64_t{counter.value};
      },
      service<Counter>("counter"), arg<std::int64_t>("by")));
  // The service stands before the argument. With both of them bad, the answer must be the one
  // about the missing service, which shows that parameters are resolved from left to right.
  table.push_back(make_command(
      "needs_missing", "failed", [&body_runs](Missing&, std::int64_t) { ++body_runs; }, service<Missing>("missing"),
      arg<std::int64_t>("id")));
  // Success without a value is answered as JSON null.
  table.push_back(make_command(
      "nothing", "failed", [&body_runs]() -> core::Expected<void, std::string> {
        ++body_runs;
        return {};
      }));
  // An error returned by the body reaches the caller word for word, in place of the command's
  // general failure text.
  table.push_back(make_command(
      "fails", "failed", [&body_runs]() -> core::Expected<std::string, std::string> {
        ++body_runs;
        return std::unexpected(std::string("削除できませんでした"));
      }));
  // For an exception the caller gets the command's failure text; "boom" must not show up in the
  // answer.
  table.push_back(make_command("throws", "履歴を読み込めませんでした", [&body_runs]() -> std::string {
    ++body_runs;
    throw std::runtime_error("boom");
  }));
  // The body succeeds, but its bytes cannot be written as JSON, so the call turns into an error
  // after the body has run.
  table.push_back(make_command(
      "bad_utf8", "failed", [&body_runs]() {
        ++body_runs;
        return std::string("\xff\xfe");
      }));
  // Sends one message before returning, so a test can look at the page's messages as soon as the
  // call is answered. The id it returns shows how the channel string was parsed.
  table.push_back(make_command(
      "stream", "failed",
      [&body_runs](const std::shared_ptr<AppHandle>&, Channel channel) {
        ++body_runs;
        channel.send(core::Json{{"event", "Started"}});
        return channel.id();
      },
      app(), arg<Channel>("onEvent")));
  return table;
}

// One call and its whole answer: JSON text when ok is true, the bare error message when it is
// false.
struct Case {
  std::string command;
  std::string args;  // JSON text
  bool ok;
  std::string answer;
};

class DispatcherTest : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, so the counter and the registry exist
  // before the dispatcher takes them. Counter is added only afterwards, which works because the
  // dispatcher shares the registry and finds services in it when a call arrives.
  DispatcherTest() : registry_(std::make_shared<core::StateRegistry>()), dispatcher_(test_table(body_runs_), registry_) {
    registry_->manage(std::make_shared<Counter>());
  }

  // Runs a call whose command answers before dispatch_command returns; there is no wait here, so
  // an asynchronous command would not fit. If no answer came, the check fails and a default answer
  // is returned instead of reading an empty optional.
  test_support::Answer run(const std::string& command, const std::string& args_json) {
    auto parsed = core::parse_json(args_json);
    EXPECT_TRUE(parsed) << args_json;
    auto recorded = make_call(command, *parsed);
    EXPECT_TRUE(dispatcher_.dispatch_command(std::move(recorded.call))) << command;
    EXPECT_TRUE(recorded.answer->has_value()) << command;
    return recorded.answer->value_or(test_support::Answer{});
  }

  // Must stay above the dispatcher, whose command bodies refer to it.
  int body_runs_ = 0;
  std::shared_ptr<core::StateRegistry> registry_;
  Dispatcher dispatcher_;
};

TEST_F(DispatcherTest, DecodesStrictlyAndRefusesWithExactTexts) {
  const std::string u32_refused = "invalid args `n` for command `take_u32`: expected unsigned 32-bit integer, found ";
  // Number edges follow from how the JSON text is parsed. 9223372036854775808 still fits an
  // unsigned 64-bit integer, so take_i64 reports it as out of range. 18446744073709551616 fits no
  // integer type and arrives as a floating-point number, so take_u64 names that type instead. 5.0
  // and 1e3 are refused as integers although their values are whole.
  const Case cases[] = {
      {"take_bool", R"({"flag":true})", true, "true"},
      {"take_bool", R"({"flag":"true"})", false, "invalid args `flag` for command `take_bool`: expected a boolean, found string"},
      {"take_bool", R"({"flag":null})", false, "invalid args `flag` for command `take_bool`: expected a boolean, found null"},
      {"take_bool", R"({"Flag":true})", false, "invalid args `flag` for command `take_bool`: command take_bool missing required key flag"},
      {"take_bool", R"([true])", false, "invalid args `flag` for command `take_bool`: command take_bool missing required key flag"},
      {"take_text", R"({"text":""})", true, R"("")"},
      {"take_text", R"({"text":5})", false, "invalid args `text` for command `take_text`: expected a string, found integer"},
      {"take_i64", R"({"n":-9223372036854775808})", true, "-9223372036854775808"},
      {"take_i64", R"({"n":9223372036854775807})", true, "9223372036854775807"},
      {"take_i64", R"({"n":9223372036854775808})", false, "invalid args `n` for command `take_i64`: expected 64-bit integer, found integer out of range"},
      {"take_i64", R"({"n":5.0})", false, "invalid args `n` for command `take_i64`: expected 64-bit integer, found floating-point number"},
      {"take_i64", R"({"n":1e3})", false, "invalid args `n` for command `take_i64`: expected 64-bit integer, found floating-point number"},
      {"take_i64", R"({"n":"5"})", false, "invalid args `n` for command `take_i64`: expected 64-bit integer, found string"},
      {"take_u32", R"({"n":4294967295})", true, "4294967295"},
      {"take_u32", R"({"n":4294967296})", false, u32_refused + "integer out of range"},
      {"take_u32", R"({"n":-1})", false, u32_refused + "integer out of range"},
      {"take_i32", R"({"n":-2147483648})", true, "-2147483648"},
      {"take_i32", R"({"n":2147483648})", false, "invalid args `n` for command `take_i32`: expected signed 32-bit integer, found integer out of range"},
      {"take_u64", R"({"n":4294967296})", true, "4294967296"},
      {"take_u64", R"({"n":18446744073709551615})", true, "18446744073709551615"},
      {"take_u64", R"({"n":18446744073709551616})", false, "invalid args `n` for command `take_u64`: expected unsigned 64-bit integer, found floating-point number"},
      {"take_u64", R"({"n":-1})", false, "invalid args `n` for command `take_u64`: expected unsigned 64-bit integer, found integer out of range"},
      {"take_texts", R"({"items":[]})", true, "[]"},
      {"take_texts", R"({"items":["a","b"]})", true, R"(["a","b"])"},
      {"take_texts", R"({"items":["a",1]})", false, "invalid args `items` for command `take_texts`: element 1: expected a string, found integer"},
      {"take_texts", R"({"items":"a"})", false, "invalid args `items` for command `take_texts`: expected a sequence, found string"},
      {"take_ids", R"({"ids":[7,7,3,0,-1]})", true, "[7,7,3,0,-1]"},
      {"take_ids", R"({"ids":[1.5]})", false, "invalid args `ids` for command `take_ids`: element 0: expected 64-bit integer, found floating-point number"},
      {"take_optional", R"({})", true, R"("none")"},
      {"take_optional", R"({"n":null})", true, R"("none")"},
      {"take_optional", R"({"n":3})", true, "3"},
      {"take_optional", R"({"n":"3"})", false, "invalid args `n` for command `take_optional`: expected unsigned 32-bit integer, found string"},
      {"take_two", R"({"first":"x","second":1})", false, "invalid args `first` for command `take_two`: expected 64-bit integer, found string"},
      {"take_two", R"({"second":1})", false, "invalid args `first` for command `take_two`: command take_two missing required key first"},
      {"take_two", R"({"first":1,"second":"b","extra":true})", true, R"([1,"b"])"},
      {"count", R"({"by":2,"counter":"ignored","app":1})", true, "2"},
      {"needs_missing", R"({"id":"not even an integer"})", false, "state not managed for field `missing` on command `needs_missing`. Register the service in the state registry before this command is used."},
      {"nothing", R"({})", true, "null"},
      {"fails", R"({})", false, "削除できませんでした"},
      {"throws", R"({})", false, "履歴を読み込めませんでした"},
      {"bad_utf8", R"({})", false, "JSON error: invalid UTF-8 found, valid UTF-8 text expected"},
      {"stream", R"({"onEvent":"__CHANNEL__:7"})", true, "7"},
      {"stream", R"({"onEvent":"__CHANNEL__:+4294967295"})", true, "4294967295"},
      {"stream", R"({"onEvent":"__CHANNEL__:"})", false, "invalid channel value `__CHANNEL__:`, expected a string in the `__CHANNEL__:ID` format"},
      {"stream", R"({"onEvent":"__CHANNEL__:abc"})", false, "invalid channel value `__CHANNEL__:abc`, expected a string in the `__CHANNEL__:ID` format"},
      {"stream", R"({"onEvent":"__CHANNEL__:4294967296"})", false, "invalid channel value `__CHANNEL__:4294967296`, expected a string in the `__CHANNEL__:ID` format"},
      {"stream", R"({"onEvent":7})", false, "invalid args `onEvent` for command `stream`: expected a channel string, found integer"},
  };
  // All cases share one fixture, so Counter keeps its value between them: the single "count" row
  // gives 0 + 2 = 2, and a second such row would start from 2.
  for (const auto& c : cases) {
    // The counter is never reset, so each case compares it with its value just before the call.
    const int runs_before = body_runs_;
    const auto answer = run(c.command, c.args);
    EXPECT_EQ(answer.ok, c.ok) << c.command << " " << c.args;
    EXPECT_EQ(answer.text, c.answer) << c.command << " " << c.args;
    // A refused call never reaches its body; a body failure or throw did.
    const bool body_expected = c.ok || c.command == "fails" || c.command == "throws" || c.command == "bad_utf8";
    EXPECT_EQ(body_runs_ - runs_before, body_expected ? 1 : 0) << c.command << " " << c.args;
  }
}

TEST_F(DispatcherTest, NamesMatchExactlyAndMissesStayUnanswered) {
  // Case, spaces at either end, a missing letter and a prefix each make a different name; nothing
  // is trimmed or folded.
  for (const char* name : {"", "Nothing", "nothing ", " nothing", "nothin", "plugin:nothing"}) {
    auto recorded = make_call(name, core::Json::object());
    // An unknown name returns false and leaves the reply untouched, so the caller can still answer
    // it.
    EXPECT_FALSE(dispatcher_.dispatch_command(std::move(recorded.call))) << name;
    EXPECT_FALSE(recorded.answer->has_value()) << name;
  }
  EXPECT_EQ(body_runs_, 0);
}

// A bytes payload has no keys. Even an optional argument is refused then, although a missing key
// would be accepted in a JSON object. A command without arguments never looks at the payload and
// succeeds.
TEST_F(DispatcherTest, BytesPayloadRefusesTheFirstArgumentOnly) {
  auto with_args = make_call("take_optional", RawBytes{"\x01\x02"});
  ASSERT_TRUE(dispatcher_.dispatch_command(std::move(with_args.call)));
  EXPECT_EQ(with_args.answer->value().text,
            "invalid args `n` for command `take_optional`: command take_optional expected a value for key n but "
            "the IPC call used a bytes payload");
  auto without_args = make_call("nothing", RawBytes{"x"});
  ASSERT_TRUE(dispatcher_.dispatch_command(std::move(without_args.call)));
  EXPECT_TRUE(without_args.answer->value().ok);
}

TEST_F(DispatcherTest, ChannelMessagesReachTheCallingPage) {
  auto page = std::make_shared<test_support::RecordingApp>();
  // Passing the page in lets the test read what the channel delivered; the id 3 from the channel
  // string must come back with the message.
  auto recorded = make_call("stream", core::Json{{"onEvent", "__CHANNEL__:3"}}, page);
  ASSERT_TRUE(dispatcher_.dispatch_command(std::move(recorded.call)));
  const auto messages = page->channel_messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, 3u);
  EXPECT_EQ(messages[0].second["event"], "Started");
}

TEST(DispatcherAsync, AsyncCommandReturnsAtOnceAndAnswersFromItsTask) {
  std::promise<void> release;
  // A shared future can be copied, which keeps the lambda that captures it copyable; with a plain
  // future it could only be moved.
  auto released = release.get_future().share();
  std::vector<CommandBinding> table;
  table.push_back(make_async_command(
      "slow_check", "failed",
      [released](const std::shared_ptr<AppHandle>&) {
        // Holds the body until the test releases it. If dispatching ran the body on the calling
        // thread, the test would hang here, as the release comes only after the dispatch.
        released.wait();
        return std::string("done");
      },
      app()));
  Dispatcher dispatcher(std::move(table), std::make_shared<core::StateRegistry>());

  std::promise<test_support::Answer> answered;
  auto answer = answered.get_future();
  // Each callback fulfils the same promise, and a promise takes one value only, so a second answer
  // would throw.
  Reply reply([&answered](std::string json) { answered.set_value({true, std::move(json)}); },
              [&answered](std::string message) { answered.set_value({false, std::move(message)}); });
  CommandCall call{"slow_check", core::Json::object(), "main", std::make_shared<test_support::RecordingApp>(), reply};
  // The body is blocked until released: dispatching must not wait for it.
  EXPECT_TRUE(dispatcher.dispatch_command(std::move(call)));
  // Cannot race with the task: its body is still blocked, so no answer can exist before the
  // release below.
  EXPECT_FALSE(reply.answered());
  release.set_value();
  // Blocks until the task has answered, so the result is complete when it is checked.
  const auto result = answer.get();
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.text, R"("done")");
}

// The first answer wins, whichever kind the later ones are: after resolve("1"), both the reject
// and the second resolve must have no effect.
TEST(DispatcherReply, SecondAnswerIsDropped) {
  int resolved = 0, rejected = 0;
  Reply reply([&](std::string) { ++resolved; }, [&](std::string) { ++rejected; });
  reply.resolve("1");
  reply.reject("x");
  reply.resolve("2");
  EXPECT_EQ(resolved, 1);
  EXPECT_EQ(rejected, 0);
}

}  // namespace
}  // namespace marlovent::commands
