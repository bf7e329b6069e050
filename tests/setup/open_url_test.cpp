// Which addresses reach the browser, exactly as what, and the two texts.
#include <gtest/gtest.h>

#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "platform/sim/sim_desktop.h"
#include "setup/open_url.h"
#include "support/call_recorder.h"

namespace marlovent::shell {
namespace {

TEST(OpenUrl, PortsOfOneToFiveDigitsUpTo65535) {
  for (const char* port : {"0", "1", "80", "65535", "00080", "08080"}) EXPECT_TRUE(is_valid_port(port)) << port;
  for (const char* port : {"", "65536", "99999", "123456", "8a", "-1", " 80", "+80"}) {
    EXPECT_FALSE(is_valid_port(port)) << port;
  }
}

TEST(OpenUrl, AcceptedAddressesArePassedOnTrimmedAndOtherwiseUnchanged) {
  const std::vector<std::pair<std::string, std::string>> accepted{
      {"https://example.com", "https://example.com"},
      {"  https://example.com/ab \t\n", "https://example.com/ab"},
      {"\u3000https://example.com/\u3000", "https://example.com/"},
      {"HTTP://EXAMPLE.COM/Path?Q=1#F", "HTTP://EXAMPLE.COM/Path?Q=1#F"},
      {"http://192.168.0.1:8080/x", "http://192.168.0.1:8080/x"},
      {"http://010.001.000.255/", "http://010.001.000.255/"},
      {"https://example.com:65535", "https://example.com:65535"},
      {"https://a-b.example.co.jp/p@q?r=@#@", "https://a-b.example.co.jp/p@q?r=@#@"},
      {"https://example.com/%E3%81%82?あ", "https://example.com/%E3%81%82?あ"},
      {"https://" + std::string(63, 'a') + ".com", "https://" + std::string(63, 'a') + ".com"},
  };
  for (const auto& [input, opened] : accepted) {
    const auto checked = browser_url(input);
    ASSERT_TRUE(checked.has_value()) << input;
    EXPECT_EQ(*checked, opened) << input;
  }
}

TEST(OpenUrl, RefusedAddresses) {
  std::string long_host;
  while (long_host.size() < 250) long_host += "abcdefghi.";
  long_host += "com";  // 253 characters
  ASSERT_EQ(long_host.size(), 253u);
  ASSERT_TRUE(browser_url("https://" + long_host).has_value());
  const std::vector<std::string> refused{
      "",
      "   ",
      "https://exa mple.com",
      "https://example.com/a\tb",
      "https://example.com/\nx",
      "https://example.com/\u00a0x",
      "https://example.com/\x7f",
      "https://example.com/\x01",
      "https://example.com\\evil",
      "file:///etc/passwd",
      "ftp://example.com",
      "mailto:a@example.com",
      "javascript://example.com/%0aalert(1)",
      "example.com",
      "http",
      "https",
      "https:",
      "https://",
      "https:///path",
      "https://user@example.com",
      "https://user:pass@example.com/",
      "https://[::1]/",
      "https://localhost/",
      "https://machine:8080/",
      "https://example.com:",
      "https://example.com:65536",
      "https://example.com:123456",
      "https://example.com:80:80",
      "https://:80/",
      "http://256.1.1.1/",
      "http://1.2.3/",
      "http://1.2.3.4.5/",
      "https://example.c",
      "https://example.c0m",
      "https://-example.com",
      "https://example-.com",
      "https://ex_ample.com",
      "https://example.com.",
      "https://例え.jp",
      "https://" + std::string(64, 'a') + ".com",
      "https://a" + long_host,
  };
  for (const auto& input : refused) EXPECT_FALSE(browser_url(input).has_value()) << input;
}

struct Opened {
  test_support::Answer answer;
  std::vector<platform::sim::ShellCall> calls;
};

Opened open_through_command(const core::Json& args, bool opener_fails = false) {
  platform::sim::SimDesktop sim;
  sim.shell().fail(opener_fails);
  commands::Dispatcher dispatcher(commands::build_command_table(sim.platform()),
                                  std::make_shared<core::StateRegistry>());
  auto call = test_support::make_call("open_url_in_browser", args);
  EXPECT_TRUE(dispatcher.dispatch_command(std::move(call.call)));
  return {call.answer->value_or(test_support::Answer{false, "unanswered"}), sim.shell().calls()};
}

TEST(OpenUrl, TheCommandOpensTheTrimmedAddressAsOneArgument) {
  const Opened opened = open_through_command({{"url", "  https://example.com/?q=$(reboot);x  "}});
  EXPECT_TRUE(opened.answer.ok);
  EXPECT_EQ(opened.answer.text, "null");
  ASSERT_EQ(opened.calls.size(), 1u);
  EXPECT_EQ(opened.calls[0].verb, platform::sim::ShellCall::Verb::OpenUrl);
  EXPECT_EQ(opened.calls[0].argument, "https://example.com/?q=$(reboot);x");
}

TEST(OpenUrl, TheCommandsTwoFailures) {
  const Opened refused = open_through_command({{"url", "file:///etc/passwd"}});
  EXPECT_EQ(refused.answer.text, "ブラウザで開けない形式です");
  EXPECT_TRUE(refused.calls.empty());
  const Opened failed = open_through_command({{"url", "https://example.com"}}, true);
  EXPECT_EQ(failed.answer.text, "このリンクを開けませんでした");
}

}  // namespace
}  // namespace marlovent::shell
