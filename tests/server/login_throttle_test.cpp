// The throttle of failed logins with explicit times: when each attempt may
// be checked after a run of failures, per login id and per client address,
// for attempts that arrive together, across the window, after a success,
// and with its memory full.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "server/login_throttle.h"

namespace vxa::test {
namespace {

using std::chrono::milliseconds;
using Time = LoginThrottle::Time;

const Time kStart = Time{} + std::chrono::hours(1);

ServerConfig limits() {
  ServerConfig c;
  c.throttleLoginAfter = 3;
  c.throttleAddressAfter = 5;
  c.throttleFirstDelayMs = 1000;
  c.throttleMaxDelayMs = 8000;
  c.throttleWindowSeconds = 60;
  return c;
}

long long waitMs(const LoginThrottle::Admission& a, Time now) {
  return std::chrono::duration_cast<milliseconds>(a.checkAt - now).count();
}

// One client that tries again as soon as it is answered: each attempt
// waits its turn and then fails.
TEST(LoginThrottle, EachFailureBeyondTheFreeOnesDoublesTheWaitUpToTheCap) {
  LoginThrottle throttle(limits());
  Time now = kStart;
  std::vector<long long> waits;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const LoginThrottle::Admission a = throttle.admit("alice", "10.0.0.1", now);
    ASSERT_FALSE(a.refused) << attempt;
    waits.push_back(waitMs(a, now));
    now = a.checkAt + milliseconds(25);  // the hash
    throttle.failed("alice", "10.0.0.1", now);
    now += milliseconds(1);
  }
  EXPECT_EQ(waits, (std::vector<long long>{0, 0, 0, 999, 1999, 3999, 7999, 7999}));
}

TEST(LoginThrottle, CountsPerLoginAndPerAddressApart) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> failures;  // login, address
    std::string login, address;
    long long wait;
  } cases[] = {
      {"one login from many addresses", {{"alice", "a1"}, {"alice", "a2"}, {"alice", "a3"}}, "alice", "a4", 1000},
      {"the same login is slowed from any address", {{"alice", "a1"}, {"alice", "a1"}, {"alice", "a1"}}, "alice", "a9", 1000},
      {"other logins from that address are not, below its own limit",
       {{"alice", "a1"}, {"alice", "a1"}, {"alice", "a1"}}, "bob", "a1", 0},
      {"many logins from one address",
       {{"u1", "a1"}, {"u2", "a1"}, {"u3", "a1"}, {"u4", "a1"}, {"u5", "a1"}}, "bob", "a1", 1000},
      {"other addresses are not", {{"u1", "a1"}, {"u2", "a1"}, {"u3", "a1"}, {"u4", "a1"}, {"u5", "a1"}}, "bob", "a2", 0},
      {"unknown logins count like known ones", {{"nobody", "a1"}, {"nobody", "a2"}, {"nobody", "a3"}}, "nobody", "a4", 1000},
      {"logins differ by case", {{"alice", "a1"}, {"alice", "a2"}, {"alice", "a3"}}, "Alice", "a4", 0},
      {"two failures are free", {{"alice", "a1"}, {"alice", "a2"}}, "alice", "a3", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoginThrottle throttle(limits());
    for (const auto& [login, address] : c.failures) throttle.failed(login, address, kStart);
    const LoginThrottle::Admission a = throttle.admit(c.login, c.address, kStart);
    EXPECT_FALSE(a.refused);
    EXPECT_EQ(waitMs(a, kStart), c.wait);
  }
}

TEST(LoginThrottle, AttemptsArrivingTogetherTakeTurnsAndTheFarOnesAreRefused) {
  LoginThrottle throttle(limits());
  for (int i = 0; i < 3; ++i) throttle.failed("alice", "a" + std::to_string(i), kStart);
  std::vector<long long> waits;
  int refused = 0;
  for (int i = 0; i < 12; ++i) {
    const LoginThrottle::Admission a = throttle.admit("alice", "b" + std::to_string(i), kStart);
    if (a.refused) {
      ++refused;
    } else {
      waits.push_back(waitMs(a, kStart));
    }
  }
  // One second apart, as far as the longest delay reaches; the rest refused.
  EXPECT_EQ(waits, (std::vector<long long>{1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000}));
  EXPECT_EQ(refused, 4);
}

TEST(LoginThrottle, ASuccessClearsTheLoginAndTheAddress) {
  LoginThrottle throttle(limits());
  for (int i = 0; i < 5; ++i) throttle.failed("alice", "a1", kStart);
  ASSERT_GT(waitMs(throttle.admit("alice", "a2", kStart), kStart), 0);
  ASSERT_GT(waitMs(throttle.admit("bob", "a1", kStart), kStart), 0);
  throttle.succeeded("alice", "a1");
  EXPECT_EQ(waitMs(throttle.admit("alice", "a2", kStart), kStart), 0);
  EXPECT_EQ(waitMs(throttle.admit("bob", "a1", kStart), kStart), 0);
  // Counting starts again from nothing.
  throttle.failed("alice", "a1", kStart);
  EXPECT_EQ(waitMs(throttle.admit("alice", "a1", kStart), kStart), 0);
}

TEST(LoginThrottle, FailuresFurtherApartThanTheWindowDoNotAddUp) {
  LoginThrottle throttle(limits());
  Time now = kStart;
  for (int i = 0; i < 6; ++i) {
    throttle.failed("alice", "a" + std::to_string(i), now);
    now += std::chrono::seconds(61);
  }
  EXPECT_EQ(waitMs(throttle.admit("alice", "a9", now), now), 0);

  // A throttled login is forgotten once the window passed after its last failure.
  for (int i = 0; i < 4; ++i) throttle.failed("bob", "b1", now);
  EXPECT_GT(waitMs(throttle.admit("bob", "b2", now), now), 0);
  now += std::chrono::seconds(70);
  EXPECT_EQ(waitMs(throttle.admit("bob", "b2", now), now), 0);
}

TEST(LoginThrottle, MemoryIsBoundedAndTheStalestRecordGoesFirst) {
  ServerConfig c = limits();
  c.throttleRecords = 2;
  LoginThrottle throttle(c);
  for (int i = 0; i < 3; ++i) throttle.failed("alice", "", kStart);
  throttle.failed("bob", "", kStart + milliseconds(10));
  ASSERT_GT(waitMs(throttle.admit("alice", "", kStart), kStart), 0);
  throttle.failed("carol", "", kStart + milliseconds(20));
  EXPECT_EQ(waitMs(throttle.admit("alice", "", kStart), kStart), 0);
  // A login id of any length is kept in the same small record.
  const std::string huge(1 << 20, 'x');
  for (int i = 0; i < 3; ++i) throttle.failed(huge, "", kStart + milliseconds(30));
  EXPECT_GT(waitMs(throttle.admit(huge, "", kStart + milliseconds(30)), kStart + milliseconds(30)), 0);
}

}  // namespace
}  // namespace vxa::test
