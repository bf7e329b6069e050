// A call whose arguments give a key twice is refused by the web host's own
// reading of the request, before any command runs; the same call without
// the repeat goes on to the command.
#include <gtest/gtest.h>

#include "hosts/running_web_host.h"

namespace marlovent::host {
namespace {

class WebHostRepeatedKeys : public testing::RunningWebHost {
 protected:
  std::string call(std::string_view cmd, std::string_view args) const {
    return post("/ipc", "{\"id\":7,\"cmd\":\"" + std::string(cmd) + "\",\"wid\":\"" + wid_ + "\",\"args\":" +
                            std::string(args) + "}");
  }
};

TEST_F(WebHostRepeatedKeys, RefusesTheRepeatBeforeTheCommandRuns) {
  const std::string repeated = call("list_library_images", R"({"request":{"limit":1,"limit":2}})");
  EXPECT_NE(repeated.find("200 OK"), std::string::npos) << repeated;
  EXPECT_NE(repeated.find("\"ok\":false"), std::string::npos) << repeated;
  EXPECT_NE(repeated.find("invalid args `request` for command `list_library_images`: duplicate field `limit`"),
            std::string::npos)
      << repeated;
  // Without the repeat the call reaches the command (which has no store
  // here, and says so).
  const std::string single = call("list_library_images", R"({"request":{"limit":2}})");
  EXPECT_EQ(single.find("duplicate field"), std::string::npos) << single;
  EXPECT_NE(single.find("\"id\":7"), std::string::npos) << single;
}

}  // namespace
}  // namespace marlovent::host
