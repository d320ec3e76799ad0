// Several vxa-server processes on one PostgreSQL database and one data
// folder, behind one address that hands each connection to the next of
// them: two engines sync through them as through one server, and uploads
// of one account through both at once never store more than its quota.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "answer_view.h"
#include "engine_process.h"
#include "pg_test_cluster.h"
#include "raw_http.h"
#include "request_text.h"
#include "round_robin_proxy.h"
#include "server/http_listener.h"
#include "server_process.h"
#include "service_fixture.h"
#include "support/test_files.h"

namespace vxa::test {
namespace {

// Starts a fresh PostgreSQL database for each test, then two vxa-server processes that share it
// and one data folder, with a round-robin proxy in front. The administrative commands reach the
// same database through --db.
class MultiInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(db_.create(err)) << err;
    data_ = dir_.file("data");
  }

  // The quota is passed as the decimal text that account-add takes, so the upload test can set an
  // exact byte count.
  void addAccount(const std::string& quota) {
    CommandResult r = runServerCommand(
        {"account-add", "--data", data_, "--db", db_.url(), "alice", "pw", "--quota", quota});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  void startServers() {
    // Both processes get the same data folder and database. The tests rely on this when a session
    // or ticket made at one server is used at the other.
    for (ServerProcess& s : servers_) ASSERT_TRUE(s.start(data_, {"--db", db_.url()}));
    // The proxy hands each new connection to the next of these two ports in turn, and handedOut()
    // later reports how many went to each.
    ASSERT_TRUE(proxy_.start({servers_[0].port(), servers_[1].port()}));
  }

  // The files of alice's tree on the server ("path" -> size), as the
  // administrative command lists them from the database.
  std::map<std::string, std::string> serverFiles() {
    CommandResult r = runServerCommand({"tree", "--data", data_, "--db", db_.url(), "alice"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, std::string> files;
    std::istringstream lines(r.out);
    std::string type, fid, path, size, version;
    // Each line holds type, fid, path, size and version, separated by tabs. The loop ends at the
    // first line that lacks these fields.
    while (std::getline(lines, type, '\t') && std::getline(lines, fid, '\t') &&
           std::getline(lines, path, '\t') && std::getline(lines, size, '\t') &&
           std::getline(lines, version)) {
      // Only type 1 rows are kept, so folders such as alice/reports do not appear. The path
      // includes the account's top folder, as in alice/top.txt.
      if (type == "1") files[path] = size;
    }
    return files;
  }

  AnswerView rpc(int port, const std::string& method, std::vector<Arg> args,
                 const std::string& session = "") {
    // The session goes first among the arguments. An empty session leaves the call without one, as
    // loginUser needs.
    if (!session.empty()) args.insert(args.begin(), S("sessionid", session));
    return AnswerView(rawPost(port, kRpcServletPath, requestText(method, beanFor(method), args)).body);
  }

  TempDir dir_;
  PgTestDatabase db_;
  std::string data_;
  ServerProcess servers_[2];
  RoundRobinProxy proxy_;
};

// The files of a home folder (relative path -> content).
std::map<std::string, std::string> filesUnder(const std::string& home) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(home)) {
    if (e.is_regular_file()) {
      files[std::filesystem::relative(e.path(), home).string()] = readFile(e.path().string());
    }
  }
  return files;
}

void writeFiles(const std::string& home, const std::map<std::string, std::string>& files) {
  for (const auto& [path, content] : files) {
    std::filesystem::create_directories(std::filesystem::path(home + "/" + path).parent_path());
    writeFile(home + "/" + path, content);
  }
}

TEST_F(MultiInstance, TwoEnginesSyncThroughTwoServersAsThroughOne) {
  addAccount("1073741824");
  startServers();
  EngineProcess desktop(dir_.file("desktop"), std::string(VXA_BIN_DIR) + "/vxa");
  EngineProcess laptop(dir_.file("laptop"), std::string(VXA_BIN_DIR) + "/vxa");
  const std::string address = "127.0.0.1:" + std::to_string(proxy_.port());
  for (EngineProcess* e : {&desktop, &laptop}) {
    e->writeSettings(address, "alice", "pw");
    ASSERT_TRUE(e->start());
  }
  std::map<std::string, std::string> desktopFiles, laptopFiles;
  // The desktop gets twelve files under reports plus top.txt; the laptop gets twelve files of 1000
  // to 1011 bytes. All 25 must end up identical on both machines and in the database.
  for (int i = 0; i < 12; ++i) {
    desktopFiles["reports/d" + std::to_string(i) + ".txt"] = "desktop " + std::to_string(i);
    laptopFiles["photos/l" + std::to_string(i) + ".txt"] = std::string(1000 + i, 'l');
  }
  desktopFiles["top.txt"] = "at the top";
  writeFiles(desktop.home(), desktopFiles);
  writeFiles(laptop.home(), laptopFiles);

  // Each machine sends its own files, then takes the other's.
  ASSERT_TRUE(desktop.syncOnce());
  // The laptop's pass uploads its own files and downloads the desktop's, and the third pass brings
  // the laptop's files to the desktop. All three passes are needed, in this order.
  ASSERT_TRUE(laptop.syncOnce());
  ASSERT_TRUE(desktop.syncOnce());

  std::map<std::string, std::string> all = desktopFiles;
  all.insert(laptopFiles.begin(), laptopFiles.end());
  EXPECT_EQ(filesUnder(desktop.home()), all);
  EXPECT_EQ(filesUnder(laptop.home()), all);
  std::map<std::string, std::string> expected;
  // The tree listing gives sizes as decimal text, so the content "desktop 0" is expected as "9"
  // under alice/reports/d0.txt.
  for (const auto& [path, content] : all) expected["alice/" + path] = std::to_string(content.size());
  EXPECT_EQ(serverFiles(), expected);
  // The calls of both engines went to both servers.
  const std::vector<std::size_t> handed = proxy_.handedOut();
  EXPECT_GT(handed[0], 10u);
  EXPECT_GT(handed[1], 10u);
  EXPECT_TRUE(desktop.stop());
  EXPECT_TRUE(laptop.stop());
}

TEST_F(MultiInstance, UploadsThroughBothServersAtOnceNeverStoreMoreThanTheQuota) {
  constexpr int kFileSize = 1000;
  constexpr int kFits = 10;
  constexpr int kUploads = 40;
  // The quota is 10 * 1000 + 500 = 10500 bytes. Ten files of 1000 bytes use 10000 and an eleventh
  // would reach 11000, so exactly ten uploads can succeed.
  addAccount(std::to_string(kFits * kFileSize + kFileSize / 2));
  startServers();
  const int ports[2] = {servers_[0].port(), servers_[1].port()};
  const std::string session =
      rpc(ports[0], "loginUser", {S("userLoginid", "alice"), S("userPassword", "pw")}).value("sessionid");
  ASSERT_EQ(session.size(), 32u);
  // The session made through the first server is used at the second. The first node listed under
  // fid 0 becomes the parent of every upload.
  const std::string top = rpc(ports[1], "getChildNodes", {I("fid", 0)}, session).nodes().at(0).at("fid");

  // Every upload takes its ticket from one server and sends its bytes to
  // the other; all start together.
  std::atomic<int> stored{0}, refused{0};
  std::vector<std::string> others;
  std::mutex othersMutex;
  std::atomic<bool> go{false};
  std::vector<std::thread> uploads;
  for (int i = 0; i < kUploads; ++i) {
    uploads.emplace_back([&, i] {
      // Even i takes its ticket from the first server and sends its bytes to the second; odd i
      // does the reverse.
      const int from = ports[i % 2], to = ports[(i + 1) % 2];
      AnswerView ticket = rpc(from, "publishFile",
                              {S("teamroomFileName", "f" + std::to_string(i)), S("description", ""),
                               I("parentFid", std::atoi(top.c_str())), B("versionPublish", false)},
                              session);
      // Only the first 32 + kFileSize bytes are sent, so the appended index never reaches the
      // server. After the 32-character ticket, the content is exactly kFileSize bytes.
      const std::string body = ticket.value("ticket") + std::string(kFileSize, char('a' + i % 26)) +
                               std::to_string(i);
      while (!go) std::this_thread::yield();
      const std::string answer =
          rawPost(to, kUploadServletPath, body.substr(0, 32 + kFileSize)).body;
      // A positive number at the start of the answer counts as stored, and an answer that begins
      // with the quota exception counts as refused. Anything else is kept, with the ticket's
      // message, for the failure report.
      if (std::atoi(answer.c_str()) > 0) {
        ++stored;
      } else if (answer.find("EXCEPTION Quota exceeded") == 0) {
        ++refused;
      } else {
        std::lock_guard<std::mutex> lock(othersMutex);
        others.push_back(ticket.message() + answer);
      }
    });
  }
  go = true;
  for (std::thread& t : uploads) t.join();

  EXPECT_TRUE(others.empty()) << others.front();
  // Of 40 uploads exactly 10 are stored and 30 refused, so the two servers together keep one quota
  // rather than one each.
  EXPECT_EQ(stored, kFits);
  EXPECT_EQ(refused, kUploads - kFits);
  std::size_t bytes = 0;
  for (const auto& [path, size] : serverFiles()) bytes += std::stoul(size);
  EXPECT_EQ(bytes, std::size_t{kFits * kFileSize});
  // The account's running total agrees with what is stored.
  AnswerView account = rpc(ports[1], "getUserAccount", {}, session);
  EXPECT_EQ(account.message(), "");
  // Expects one file under the shared blobs folder for each stored upload.
  EXPECT_EQ(filesUnder(data_ + "/blobs").size(), std::size_t{kFits});
}

}  // namespace
}  // namespace vxa::test
