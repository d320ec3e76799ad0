#include "update/version_comparison.h"

#include <gtest/gtest.h>

namespace vxa {
namespace {

struct Version {
  uint16_t major, minor, third, fourth;
};

bool newer(const std::string& server, Version running, bool forced) {
  const uint16_t parts[4] = {running.fourth, running.third, running.minor, running.major};
  return serverVersionIsNewer(server, parts, forced);
}

TEST(VersionComparison, ServerVersionAgainstRunningVersion) {
  struct Case {
    const char* server;
    Version running;
    bool forced;
    bool update;
  };
  const Case cases[] = {
      {"4.1.0.12", {4, 1, 0, 12}, false, false},
      {"4.1.0.12", {4, 1, 0, 12}, true, true},
      {"5", {4, 9, 9, 9}, false, true},
      {"4.1", {4, 1, 0, 0}, false, false},  // missing tokens do not count
      {"4,1,0,13", {4, 1, 0, 12}, false, true},
      {"4.1.5.0", {4, 2, 0, 0}, false, true},  // each token by itself
      {"3.9.0.0", {4, 2, 0, 0}, false, true},  // so is this: 9 > 2
      {"4.1.0.11", {4, 1, 0, 12}, false, false},
      {"4.0.0.99", {4, 1, 0, 12}, false, true},
      {"", {4, 1, 0, 12}, false, false},  // no token
      {"", {4, 1, 0, 12}, true, true},    // ... updates only when forced
      {"...,,", {0, 0, 0, 0}, false, false},
      {"4..1,.0.13", {4, 1, 0, 12}, false, true},  // runs of separators are one
      {".5", {4, 9, 9, 9}, false, true},           // a leading separator gives no empty token
      {"4.1.0.12.99", {4, 1, 0, 12}, false, false},  // a fifth token has no part
      {"4.1.0.65536", {4, 1, 0, 65535}, false, true},
      {"4.1.0.65535", {4, 1, 0, 65535}, false, false},
      {"4.1.0.-1", {4, 1, 0, 0}, false, false},
      {"4.1.0.12beta", {4, 1, 0, 11}, false, true},  // atoi stops at the letter
      {"x.y", {0, 0, 0, 0}, false, false},
      {"4.1.0.1234567890", {4, 1, 0, 12}, false, false},  // 16 characters: not a version
      {"4.1.0.1234567890", {4, 1, 0, 12}, true, false},
      {"9.1.0.123456789", {4, 1, 0, 12}, false, true},  // 15 characters
  };
  for (const auto& c : cases) {
    EXPECT_EQ(newer(c.server, c.running, c.forced), c.update)
        << "server \"" << c.server << "\" running " << c.running.major << "." << c.running.minor
        << "." << c.running.third << "." << c.running.fourth << (c.forced ? " forced" : "");
  }
}

TEST(VersionComparison, TokensAndTheirValues) {
  EXPECT_EQ(versionTokens("4,1..0.,12"), (std::vector<std::string>{"4", "1", "0", "12"}));
  EXPECT_TRUE(versionTokens("").empty());
  EXPECT_TRUE(versionTokens(".,.").empty());
  EXPECT_EQ(versionTokenValue(" 42"), 42);
  EXPECT_EQ(versionTokenValue("+7x"), 7);
  EXPECT_EQ(versionTokenValue("-3"), -3);
  EXPECT_EQ(versionTokenValue("abc"), 0);
  EXPECT_GT(versionTokenValue("99999999999999999999999"), 65535);  // saturates, no overflow
}

}  // namespace
}  // namespace vxa
