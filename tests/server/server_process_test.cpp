// The vxa-server program: its command line, serve on a free port, a crash
// in the middle of an upload, and the update folder.

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "answer_view.h"
#include "raw_http.h"
#include "request_text.h"
#include "server/http_listener.h"
#include "server_process.h"
#include "service_fixture.h"
#include "support/test_files.h"

namespace vxa::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The session, when given, goes first in the argument list, ahead of the method's own arguments.
AnswerView rpcCall(int port, const std::string& method, std::vector<Arg> args,
                   const std::string& session = "") {
  if (!session.empty()) args.insert(args.begin(), S("sessionid", session));
  // The request goes over a real socket to the running server, and the answer's body is parsed the
  // same way the in-process fixture parses answers.
  return AnswerView(rawPost(port, kRpcServletPath, requestText(method, beanFor(method), args)).body);
}

std::string loginOver(int port, const std::string& login, const std::string& password) {
  // value("sessionid") is empty when the login is refused, which the checks after the password
  // change rely on.
  return rpcCall(port, "loginUser", {S("userLoginid", login), S("userPassword", password)}).value("sessionid");
}

// In the table, exit code 2 marks wrong usage (missing, unknown or badly formed options) and 1
// marks a failure while acting on well-formed arguments, such as an invalid login id or an
// unreadable file.
TEST(ServerProgram, CommandLineRefusesBadArguments) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{}, 2, "usage"},
      {{"frobnicate", "--data", dir.path()}, 2, "unknown command"},
      {{"account-add", "alice", "pw"}, 2, "account-add: --data is missing"},
      {{"account-add", "--data", dir.path(), "alice"}, 2, "account-add takes 2 arguments besides its options, not 1"},
      {{"serve"}, 2, "serve: --data is missing"},
      {{"account-add", "--data", dir.path(), "alice", "pw", "--quota", "-5"}, 2, "--quota"},
      {{"account-add", "--data", dir.path(), "alice", "pw", "--quota", "lots"}, 2, "--quota"},
      {{"account-add", "--data", dir.path(), "alice", "pw", "--expires", "2030-02-31"}, 2, "--expires"},
      {{"account-add", "--data", dir.path(), "al ice", "pw"}, 1, "Login id"},
      {{"account-add", "--data", dir.path(), "alice", "pw", "--colour", "red"}, 2, "unknown option"},
      {{"tree", "--data", dir.path(), "nobody"}, 1, "no account nobody"},
      {{"serve", "--data", dir.path(), "--listen", "nowhere"}, 2, "ADDR:PORT"},
      {{"serve", "--data", dir.path(), "--threads", "0"}, 2, "--threads"},
      {{"serve", "--data", dir.path(), "--login-threads", "0"}, 2, "--login-threads"},
      {{"serve", "--data", dir.path(), "--login-queue", "0"}, 2, "--login-queue"},
      {{"serve", "--data", dir.path(), "--throttle-delay", "500", "--throttle-max-delay", "400"}, 2,
       "--throttle-max-delay"},
      {{"serve", "--data", dir.path(), "--throttle-max-delay", "120000", "--throttle-window", "60"}, 2,
       "--throttle-window must be at least the longest delay"},
      {{"update-publish", "--data", dir.path(), "--key", VXA_TEST_UPDATE_KEY, dir.path(), "4.1.x"}, 1, "version"},
      {{"update-publish", "--data", dir.path(), "--key", VXA_TEST_UPDATE_KEY, dir.file("missing"), "4.1"},
       1,
       "not a folder"},
      {{"update-publish", "--data", dir.path(), dir.path(), "4.1"}, 2, "update-publish: --key is missing"},
      {{"update-publish", "--data", dir.path(), "--key", dir.file("none.key"), dir.path(), "4.1"},
       1,
       "cannot read the update key"},
      {{"update-key"}, 2, "update-key: --out is missing"},
      {{"update-key", "--out", dir.file("missing/release")}, 1, "cannot create"},
      {{"serve", "--data", dir.path(), "--tls-cert", dir.file("cert.pem")}, 2, "--tls-cert and --tls-key go together"},
      {{"serve", "--data", dir.path(), "--listen", "127.0.0.1:0", "--tls-cert", dir.file("none.pem"), "--tls-key",
        dir.file("none.key")},
       1, "cannot use the TLS certificate"},
  };
  // Each case runs as a separate process; its stderr is printed when the code differs, and the
  // expected text only has to appear somewhere in it.
  for (const Case& c : cases) {
    CommandResult r = runServerCommand(c.args);
    EXPECT_EQ(r.exitCode, c.code) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.err));
  }
  // help is the one call here that succeeds, with exit code 0.
  EXPECT_EQ(runServerCommand({"help"}).exitCode, 0);
}

TEST(ServerProgram, AccountsMadeBeforeServeLogInAndTreeListsThem) {
  TempDir dir;
  const std::string data = dir.file("data");
  // The account is created with --data before any server runs; the server started afterwards must
  // read it from the folder.
  CommandResult add = runServerCommand({"account-add", "--data", data, "alice", "pw1", "--quota", "5000",
                                        "--expires", "2037-12-31", "--email", "a@example.org"});
  ASSERT_EQ(add.exitCode, 0) << add.err;
  EXPECT_EQ(add.out, "created account alice\n");
  ServerProcess server;
  ASSERT_TRUE(server.start(data)) << server.firstLine();
  std::string session = loginOver(server.port(), "alice", "pw1");
  // A session id is 32 characters long.
  ASSERT_EQ(session.size(), 32u);
  AnswerView account = rpcCall(server.port(), "getUserAccount", {}, session);
  EXPECT_EQ(account.value("totalQuota"), "5000");
  // The expiry date is checked as the number the RPC answer carries.
  EXPECT_EQ(account.value("accountExpirationDate"), "2145830400");
  EXPECT_EQ(account.value("emailAddress"), "a@example.org");

  // Changed while the server runs; the running server sees it.
  CommandResult change = runServerCommand({"account-add", "--data", data, "alice", "pw2", "--quota", "9000"});
  ASSERT_EQ(change.exitCode, 0) << change.err;
  EXPECT_EQ(change.out, "updated account alice\n");
  EXPECT_EQ(rpcCall(server.port(), "getUserAccount", {}, session).value("totalQuota"), "9000");
  // After the change, the old password gives no session and the new one does.
  EXPECT_EQ(loginOver(server.port(), "alice", "pw1"), "");
  EXPECT_EQ(loginOver(server.port(), "alice", "pw2").size(), 32u);

  // One server per data folder.
  CommandResult second = runServerCommand({"serve", "--data", data, "--listen", "127.0.0.1:0"});
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_THAT(second.err, HasSubstr("already serves"));

  // getChildNodes on fid 0 lists the account's top folder, whose fid is used as the parent below.
  int32_t top = std::atoi(rpcCall(server.port(), "getChildNodes", {I("fid", 0)}, session).nodes().at(0).at("fid").c_str());
  rpcCall(server.port(), "createFolder", {S("folderName", "docs"), I("parentFid", top)}, session);
  CommandResult tree = runServerCommand({"tree", "--data", data, "alice"});
  ASSERT_EQ(tree.exitCode, 0) << tree.err;
  // tree prints one tab-separated line per node: node type (3 for the top folder, 2 for a folder),
  // fid, path, then two counters. In a fresh data folder, the new folder's fid is top + 1.
  EXPECT_EQ(tree.out, "3\t" + std::to_string(top) + "\talice\t0\t0\n2\t" + std::to_string(top + 1) +
                          "\talice/docs\t0\t0\n");
  EXPECT_EQ(server.stop(), 0);
}

// The crash comes after one upload has finished and while a second one is only partly sent.
TEST(ServerProgram, KilledDuringUploadLosesNothingCommittedAndShowsNoPartialFile) {
  TempDir dir;
  const std::string data = dir.file("data");
  ASSERT_EQ(runServerCommand({"account-add", "--data", data, "alice", "pw"}).exitCode, 0);
  ServerProcess server;
  ASSERT_TRUE(server.start(data));
  std::string session = loginOver(server.port(), "alice", "pw");
  int32_t top = std::atoi(rpcCall(server.port(), "getChildNodes", {I("fid", 0)}, session).nodes().at(0).at("fid").c_str());
  auto ticketFor = [&](const std::string& name) {
    return rpcCall(server.port(), "publishFile",
                   {S("teamroomFileName", name), I("parentFid", top), B("versionPublish", false)}, session)
        .value("ticket");
  };
  RawAnswer done = rawPost(server.port(), kUploadServletPath, ticketFor("committed.txt") + "safe and sound");
  ASSERT_GT(std::atoi(done.body.c_str()), 0) << done.body;

  // A raw socket is used because rawPost would send the whole body; this request must stay open
  // and unfinished.
  int fd = connectLoopback(server.port());
  ASSERT_GE(fd, 0);
  // The header announces 32 + (8 << 20) = 8,388,640 bytes, but only the ticket and 1 MiB follow,
  // so the server is still waiting for the rest when it is killed.
  const std::string part = std::string("POST ") + kUploadServletPath + " HTTP/1.0\r\nContent-Length: " +
                           std::to_string(32 + (8 << 20)) + "\r\n\r\n" + ticketFor("partial.bin") +
                           std::string(1 << 20, 'p');
  ASSERT_EQ(::send(fd, part.data(), part.size(), MSG_NOSIGNAL), static_cast<ssize_t>(part.size()));
  // Bounded wait until the partial bytes sit in the server's temporary file.
  bool writing = false;
  // Up to 1000 rounds of 10 ms, about 10 s. The error_code overloads keep a file that vanishes
  // during the scan from throwing.
  for (int i = 0; i < 1000 && !writing; ++i) {
    std::error_code ec;
    for (auto& e : std::filesystem::recursive_directory_iterator(data + "/tmp", ec)) {
      writing |= e.is_regular_file(ec) && e.file_size(ec) > 0 && !ec;
    }
    if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(writing);
  // SIGKILL gives the server no chance to clean up its temporary file, as in a crash.
  server.kill9();
  ::close(fd);
  // Partial files named the old way after processes that are alive (process
  // 1, as a server in a container is, and this one) are no proof of a
  // writer either.
  ASSERT_TRUE(writeFile(data + "/tmp/1-left.part", "stale"));
  // The test's own pid is also alive; the restart must still remove both stale files.
  ASSERT_TRUE(writeFile(data + "/tmp/" + std::to_string(::getpid()) + "-left.part", "stale"));

  ServerProcess restarted;
  ASSERT_TRUE(restarted.start(data));
  // Only the new server's own, empty, folder is left.
  int entries = 0, files = 0;
  for (auto& e : std::filesystem::recursive_directory_iterator(data + "/tmp")) {
    ++entries;
    files += e.is_regular_file() ? 1 : 0;
  }
  EXPECT_EQ(files, 0);
  // entries also counts directories, so 1 means a single folder and nothing inside it.
  EXPECT_EQ(entries, 1);
  CommandResult tree = runServerCommand({"tree", "--data", data, "alice"});
  // "safe and sound" is 14 bytes, and the file is at version 1.
  EXPECT_THAT(tree.out, HasSubstr("alice/committed.txt\t14\t1"));
  EXPECT_THAT(tree.out, ::testing::Not(HasSubstr("partial.bin")));
  // The session and the committed file survive the crash.
  std::string id = rpcCall(restarted.port(), "retrieveFile", {I("version", 0), I("fid", std::atoi(done.body.c_str()))},
                           session)
                       .value("requestID");
  // The download goes to the restarted server with the session from before the kill.
  EXPECT_EQ(rawPost(restarted.port(), kDownloadServletPath, id).body, "safe and sound");
}

TEST(ServerProgram, UpdatePublishMirrorsAFolderIntoTheUpdateAccount) {
  TempDir dir;
  const std::string data = dir.file("data");
  const std::string release = dir.file("release");
  std::filesystem::create_directories(release + "/lib");
  ASSERT_TRUE(writeFile(release + "/vxa", "program v1"));
  ASSERT_TRUE(writeFile(release + "/readme.txt", "notes"));
  ASSERT_TRUE(writeFile(release + "/lib/helper.so", "helper"));
  CommandResult first =
      runServerCommand({"update-publish", "--data", data, "--key", VXA_TEST_UPDATE_KEY, release, "4.1.0.12"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  // The first run publishes three files and creates one folder, lib.
  EXPECT_THAT(first.out, HasSubstr("3 files published, 0 unchanged, 1 folders created, 0 items removed"));

  ASSERT_TRUE(writeFile(release + "/vxa", "program v2"));
  std::filesystem::remove(release + "/readme.txt");
  CommandResult second =
      runServerCommand({"update-publish", "--data", data, "--key", VXA_TEST_UPDATE_KEY, release, "4.1.0.13"});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_THAT(second.out, HasSubstr("1 files published, 1 unchanged, 0 folders created, 1 items removed"));
  CommandResult tree = runServerCommand({"tree", "--data", data, "orchid"});
  // The release folder is mirrored under orchid/KTE. The size column follows the content, e.g.
  // "program v2" is 10 bytes at version 2. KTE.sig sits beside KTE, also at version 2 after two
  // publishes.
  EXPECT_THAT(tree.out, ::testing::MatchesRegex(
                            "3\t[0-9]+\torchid\t0\t0\n"
                            "2\t[0-9]+\torchid/KTE\t0\t0\n"
                            "2\t[0-9]+\torchid/KTE/lib\t0\t0\n"
                            "1\t[0-9]+\torchid/KTE/lib/helper.so\t6\t1\n"
                            "1\t[0-9]+\torchid/KTE/vxa\t10\t2\n"
                            "1\t[0-9]+\torchid/KTE.sig\t[0-9]+\t2\n"));

  // What the engine's update check reads.
  ServerProcess server;
  ASSERT_TRUE(server.start(data));
  std::string session = rpcCall(server.port(), "loginUser",
                                {S("userLoginid", "orchid"), S("userPassword", "orchid"), S("machineid", "ltdcrds14796")})
                            .value("sessionid");
  AnswerView top = rpcCall(server.port(), "getChildNodes", {I("fid", 0)}, session);
  // The update account has exactly one top-level node, the type-3 top folder.
  ASSERT_EQ(top.arrayLength(), 1);
  EXPECT_EQ(top.nodes()[0].at("nodeType"), "3");
  AnswerView kte = rpcCall(server.port(), "getChildNodes", {I("fid", std::atoi(top.nodes()[0].at("fid").c_str()))},
                           session);
  // The version string given to update-publish ends up as the KTE folder's description.
  EXPECT_EQ(kte.node("KTE")["description"], "4.1.0.13");
}

TEST(ServerProgram, StopsOnSigterm) {
  TempDir dir;
  ServerProcess server;
  // The extra argument is appended after the fixed serve options.
  ASSERT_TRUE(server.start(dir.file("data"), {"--threads", "4"}));
  EXPECT_THAT(server.firstLine(), StartsWith("listening on 127.0.0.1:"));
  EXPECT_TRUE(rawPost(server.port(), kKeyServletPath, keyRequestText()).ok);
  // A clean exit on SIGTERM returns 0 here, not 128 + 15 as a death by signal would.
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
}  // namespace vxa::test
