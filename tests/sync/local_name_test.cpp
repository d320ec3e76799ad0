#include "sync/local_name.h"

#include <gtest/gtest.h>

#include "sync/online_check.h"

namespace vxa {
namespace {

TEST(SafeLocalNameTest, ReservedCharactersBecomeUnderscoresAndPathNamesAreRefused) {
  struct Case {
    std::string server;
    std::optional<std::string> local;
  };
  const std::vector<Case> cases = {
      {"report.txt", "report.txt"},
      {"a:b.txt", "a_b.txt"},
      {"\"*/:<>?\\|", "_________"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {std::string("nul\0byte", 8), "nul_byte"},
      {"...", "..."},
      {"", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeLocalName(c.server), c.local) << c.server;
}

TEST(ConflictCopyNameTest, StampGoesBeforeTheExtension) {
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 11;
  when.tm_mday = 12;
  when.tm_hour = 10;
  when.tm_min = 15;
  when.tm_sec = 30;
  when.tm_isdst = -1;
  const std::time_t t = std::mktime(&when);
  EXPECT_EQ(ConflictCopyName("name.ext", t), "name (conflicted copy 2026-12-12 101530).ext");
  EXPECT_EQ(ConflictCopyName("a.tar.gz", t), "a.tar (conflicted copy 2026-12-12 101530).gz");
  EXPECT_EQ(ConflictCopyName("README", t), "README (conflicted copy 2026-12-12 101530)");
  EXPECT_EQ(ConflictCopyName(".hidden", t), ".hidden (conflicted copy 2026-12-12 101530)");
  EXPECT_EQ(DownloadStagingName("a.txt").front(), '~');
}

TEST(OnlineCheckTest, LoopbackHostsAreRecognised) {
  struct Case {
    std::string host;
    bool loopback;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", true},        {"127.0.0.1:8630", true}, {"127.9.8.7:80", true},
      {"localhost", true},        {"LocalHost:1234", true}, {"[::1]:8080", true},
      {"::1", true},              {"10.0.0.1", false},      {"128.0.0.1", false},
      {"files.example:80", false}, {"", false},             {"[2001:db8::1]:80", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLoopbackHost(c.host), c.loopback) << c.host;
  // A loopback server is reachable however the interfaces look.
  EXPECT_TRUE(DefaultOnlineCheck("127.0.0.1:9")());
}

}  // namespace
}  // namespace vxa
