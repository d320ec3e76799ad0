// A running vxa-server under many logins: the calls of an open session stay
// prompt while clients log in without pause, logins beyond what the login
// threads can queue are refused as busy, and a run of wrong passwords slows
// further attempts for that login id and that client address only, without
// holding the workers that answer everyone else.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "answer_view.h"
#include "raw_http.h"
#include "request_text.h"
#include "server/account_store.h"
#include "server/http_listener.h"
#include "server/server_config.h"
#include "server_process.h"
#include "service_fixture.h"
#include "support/test_files.h"

namespace vxa::test {
namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

struct Timed {
  AnswerView answer{""};
  Steady::duration took;
  Steady::time_point done;
};

std::string loginText(const std::string& login, const std::string& password) {
  return requestText("loginUser", beanFor("loginUser"), {S("userLoginid", login), S("userPassword", password)});
}

// One RPC from a loopback address of the client's choosing.
Timed timedRpc(int port, const std::string& body, const std::string& from = "127.0.0.1") {
  const Steady::time_point start = Steady::now();
  RawAnswer raw = rawPostFrom(from, port, kRpcServletPath, body);
  const Steady::time_point end = Steady::now();
  return {AnswerView(raw.body), end - start, end};
}

long long ms(Steady::duration d) { return std::chrono::duration_cast<milliseconds>(d).count(); }

Steady::duration median(std::vector<Steady::duration> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

class ServerUnderLogins : public ::testing::Test {
 protected:
  void addAccount(const std::string& login, const std::string& password) {
    CommandResult r = runServerCommand({"account-add", "--data", data_, login, password});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  std::string session(const std::string& login, const std::string& password, const std::string& from) {
    return timedRpc(server_.port(), loginText(login, password), from).answer.value("sessionid");
  }
  std::string accountCall(const std::string& sessionId) {
    return requestText("getUserAccount", beanFor("getUserAccount"), {S("sessionid", sessionId)});
  }

  TempDir dir_;
  const std::string data_ = dir_.file("data");
  ServerProcess server_;
};

// Before, every login's password hash queued with the calls of open
// sessions on the same workers: a crowd of logins made a sync crawl.
TEST_F(ServerUnderLogins, SessionCallsStayPromptWhileManyClientsLogInWithoutPause) {
  addAccount("alice", "pw");
  addAccount("crowd", "crowdpw");
  ASSERT_TRUE(server_.start(data_)) << server_.firstLine();
  const std::string alice = session("alice", "pw", "127.0.0.1");
  ASSERT_EQ(alice.size(), 32u);
  const std::string call = accountCall(alice);
  // Calls spread over about a second, as a sync's calls come.
  constexpr int kCalls = 61;
  auto medianCall = [&] {
    std::vector<Steady::duration> took;
    for (int i = 0; i < kCalls; ++i) {
      Timed t = timedRpc(server_.port(), call);
      EXPECT_EQ(t.answer.value("loginid"), "alice") << t.answer.text();
      took.push_back(t.took);
      std::this_thread::sleep_for(milliseconds(15));
    }
    return median(took);
  };
  medianCall();  // warm up
  const Steady::duration idle = medianCall();

  // 32 clients log in again and again, as a command-line client does on
  // every run; bounded in time and count.
  constexpr int kClients = 32;
  std::atomic<bool> stop{false};
  std::atomic<int> logins{0}, failed{0};
  std::vector<std::thread> crowd;
  const Steady::time_point giveUp = Steady::now() + std::chrono::seconds(90);
  for (int i = 0; i < kClients; ++i) {
    crowd.emplace_back([&] {
      for (int n = 0; n < 2000 && !stop && Steady::now() < giveUp; ++n) {
        Timed t = timedRpc(server_.port(), loginText("crowd", "crowdpw"));
        (t.answer.value("sessionid").size() == 32 ? logins : failed)++;
      }
    });
  }
  while (logins < kClients && Steady::now() < giveUp) std::this_thread::sleep_for(milliseconds(10));
  const int before = logins;
  const Steady::duration stormed = medianCall();
  const int during = logins - before;
  stop = true;
  for (std::thread& t : crowd) t.join();

  EXPECT_EQ(failed, 0);
  // The crowd kept logging in while the calls were timed.
  EXPECT_GE(during, 10);
  EXPECT_LE(stormed, 5 * idle) << "median call alone " << std::chrono::duration_cast<microseconds>(idle).count()
                               << " us, during the logins "
                               << std::chrono::duration_cast<microseconds>(stormed).count() << " us ("
                               << during << " logins meanwhile)";
}

TEST_F(ServerUnderLogins, LoginsBeyondTheQueueAreRefusedAsBusyAndTheRestLogIn) {
  addAccount("crowd", "crowdpw");
  ASSERT_TRUE(server_.start(data_, {"--login-threads", "1", "--login-queue", "1"})) << server_.firstLine();
  constexpr int kClients = 48;
  std::mutex mutex;
  std::condition_variable go;
  bool started = false;
  std::vector<std::string> answers(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      {
        std::unique_lock<std::mutex> lock(mutex);
        go.wait(lock, [&] { return started; });
      }
      AnswerView a = timedRpc(server_.port(), loginText("crowd", "crowdpw")).answer;
      answers[i] = a.message().empty() && a.value("sessionid").size() == 32 ? "session" : a.message();
    });
  }
  {
    std::lock_guard<std::mutex> guard(mutex);
    started = true;
  }
  go.notify_all();
  for (std::thread& t : clients) t.join();
  const auto count = [&](const std::string& what) { return std::count(answers.begin(), answers.end(), what); };
  EXPECT_GE(count("session"), 1);
  EXPECT_GE(count(kServerBusy), 1);
  EXPECT_EQ(count("session") + count(kServerBusy), kClients);
}

TEST_F(ServerUnderLogins, WrongPasswordsSlowThatLoginAndAddressWhileOthersLogInAtOnce) {
  addAccount("alice", "pw");
  addAccount("bob", "bobpw");
  // Two workers: two attempts waiting their turn would hold them all if
  // waiting took a worker.
  ASSERT_TRUE(server_.start(data_, {"--threads", "1", "--throttle-login-after", "2", "--throttle-address-after",
                                    "4", "--throttle-delay", "1000", "--throttle-max-delay", "2000",
                                    "--throttle-window", "60"}))
      << server_.firstLine();
  const int port = server_.port();
  const std::string bob = session("bob", "bobpw", "127.0.0.3");
  ASSERT_EQ(bob.size(), 32u);

  // A burst of four wrong passwords for alice from one address: the first
  // two cost one hash each, then each attempt waits longer.
  std::vector<Steady::duration> burst;
  for (int i = 0; i < 4; ++i) {
    Timed t = timedRpc(port, loginText("alice", "guess" + std::to_string(i)), "127.0.0.1");
    EXPECT_EQ(t.answer.message(), "Invalid Password") << i;
    burst.push_back(t.took);
  }
  EXPECT_GE(ms(burst[2]), 900) << "third attempt";
  EXPECT_GE(ms(burst[3]), 1800) << "fourth attempt";
  EXPECT_GT(burst[3], burst[2]);

  // Now at once: alice from another address and bob from the burst's
  // address wait their turn; bob from a third address and bob's open
  // session are answered meanwhile.
  Timed aliceElsewhere, bobFromBurst, bobElsewhere, bobCall;
  const Steady::time_point start = Steady::now();
  std::thread a([&] { aliceElsewhere = timedRpc(port, loginText("alice", "guess4"), "127.0.0.2"); });
  std::thread b([&] { bobFromBurst = timedRpc(port, loginText("bob", "bobpw"), "127.0.0.1"); });
  // The two slowed attempts have reached the server before the others start.
  std::this_thread::sleep_for(milliseconds(200));
  std::thread c([&] { bobElsewhere = timedRpc(port, loginText("bob", "bobpw"), "127.0.0.4"); });
  std::thread d([&] { bobCall = timedRpc(port, accountCall(bob), "127.0.0.4"); });
  for (std::thread* t : {&a, &b, &c, &d}) t->join();

  EXPECT_EQ(aliceElsewhere.answer.message(), "Invalid Password");
  EXPECT_GE(ms(aliceElsewhere.took), 900);
  // A right password is still checked after its wait: it logs in.
  EXPECT_EQ(bobFromBurst.answer.value("sessionid").size(), 32u) << bobFromBurst.answer.text();
  EXPECT_GE(ms(bobFromBurst.took), 900);
  EXPECT_EQ(bobElsewhere.answer.value("sessionid").size(), 32u) << bobElsewhere.answer.text();
  EXPECT_EQ(bobCall.answer.value("loginid"), "bob") << bobCall.answer.text();
  for (const Timed* prompt : {&bobElsewhere, &bobCall}) {
    EXPECT_LT(prompt->done, aliceElsewhere.done) << ms(prompt->done - start) << " ms after the start";
    EXPECT_LT(prompt->done, bobFromBurst.done) << ms(prompt->done - start) << " ms after the start";
  }

  // alice's right password, too, logs in after its turn.
  Timed aliceRight = timedRpc(port, loginText("alice", "pw"), "127.0.0.2");
  EXPECT_EQ(aliceRight.answer.value("sessionid").size(), 32u) << aliceRight.answer.text();
}

// Every engine logs in to the update account at start, with its public
// password, also where no update was ever published (an unknown login):
// those failures must never slow an engine's start.
TEST_F(ServerUnderLogins, TheUpdateLoginIsNeverThrottled) {
  addAccount("alice", "pw");
  ASSERT_TRUE(server_.start(data_, {"--throttle-login-after", "1", "--throttle-address-after", "1000",
                                    "--throttle-delay", "4000", "--throttle-max-delay", "4000"}))
      << server_.firstLine();
  const int port = server_.port();
  ASSERT_EQ(timedRpc(port, loginText("alice", "wrong")).answer.message(), "Invalid Password");
  // alice's next attempt waits its turn; meanwhile engine after engine
  // checks for updates.
  Timed alice;
  std::thread slowed([&] { alice = timedRpc(port, loginText("alice", "wrong")); });
  std::vector<Timed> updates;
  for (int i = 0; i < 6; ++i) updates.push_back(timedRpc(port, loginText(kUpdateLogin, kUpdateLogin)));
  slowed.join();
  EXPECT_EQ(alice.answer.message(), "Invalid Password");
  for (const Timed& u : updates) {
    EXPECT_EQ(u.answer.message(), "Invalid Password");
    EXPECT_LT(u.done, alice.done);
  }
}

}  // namespace
}  // namespace vxa::test
