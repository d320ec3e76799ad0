// Runs the vxa-call program against a scripted service.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "fake_site_service.h"
#include "socket_test_server.h"
#include "support/test_certificate.h"

// Read to build the child environments passed to posix_spawn and execve.
extern char** environ;

namespace vxa {
namespace {

namespace fs = std::filesystem;
using test::answerDocument;
using test::FakeSiteService;
using test::memberValue;

// exitCode stays -1 when the program did not exit normally or could not be started.
struct RunResult {
  int exitCode = -1;
  std::string out, err;
};

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Wraps arg in single quotes for the shell, and each embedded quote becomes '\'' (close, escaped
// quote, reopen); for example it's becomes 'it'\''s'.
std::string quoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class VxaCallTest : public ::testing::Test {
 protected:
  // The test is skipped when the program is not built. The directory name carries the process id,
  // so test processes running side by side do not share out and err files. The login answer is set
  // up front because every run logs in before its operation.
  void SetUp() override {
    program_ = fs::path(VXA_BIN_DIR) / "vxa-call";
    if (!fs::exists(program_)) GTEST_SKIP() << "vxa-call is not built";
    dir_ = fs::temp_directory_path() / ("vxa-call-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    service_.setAnswer("loginUser",
                       answerDocument({{"sessionid", "S-1"}, {"machineid", "M-1"}}));
  }
  // dir_ is still empty when SetUp skipped before creating it, and nothing is removed then.
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Runs through the shell with the password on the command line and the output redirected into
  // files. An exit by signal gives -1 rather than a status.
  RunResult run(const std::vector<std::string>& operation) {
    std::string cmd = quoted(program_.string()) + " --timeout 20 --url " +
                      quoted(service_.hostText()) +
                      " --site MySite --login joe --password pw --machine M-1";
    for (const std::string& a : operation) cmd += " " + quoted(a);
    cmd += " >" + quoted((dir_ / "out").string()) + " 2>" + quoted((dir_ / "err").string());
    RunResult r;
    int status = std::system(cmd.c_str());
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(dir_ / "out");
    r.err = slurp(dir_ / "err");
    return r;
  }

  // The environment of this process with `changes` applied (nothing
  // removes a variable).
  static std::vector<std::string> environment(
      const std::map<std::string, std::optional<std::string>>& changes) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
      std::string kv(*e);
      // The name is the text before the first '='; an entry without '=' is compared as a whole.
      if (!changes.count(kv.substr(0, kv.find('=')))) out.push_back(kv);
    }
    for (const auto& [name, value] : changes)
      if (value) out.push_back(name + "=" + *value);
    return out;
  }
  // The pointers point into texts, so texts must outlive the result and must not be resized. The
  // final nullptr ends the list, as argv and envp require.
  static std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
  }

  // Runs vxa-call in a session of its own, so it has no terminal to ask
  // on, with standard input from /dev/null.
  RunResult runDetached(const std::vector<std::string>& args,
                        const std::map<std::string, std::optional<std::string>>& changes = {}) {
    // argv[0] is the program's full path; posix_spawn uses it as given, without searching PATH.
    std::vector<std::string> argTexts{program_.string()};
    argTexts.insert(argTexts.end(), args.begin(), args.end());
    std::vector<std::string> envTexts = environment(changes);
    std::vector<char*> argv = pointers(argTexts), envp = pointers(envTexts);
    const std::string out = (dir_ / "out").string(), err = (dir_ / "err").string();
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // Standard input reads from /dev/null, so any prompt that falls back to it sees end of file at
    // once.
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A new session has no controlling terminal, so the program has no terminal to ask for a
    // password on.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    RunResult r;
    // If the spawn fails, exitCode stays -1 and out and err are read from whatever files exist.
    if (posix_spawn(&pid, argv[0], &files, &attributes, argv.data(), envp.data()) == 0) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    r.out = slurp(dir_ / "out");
    r.err = slurp(dir_ / "err");
    return r;
  }

  // No --password, --machine or operation is included, so each test chooses where the password
  // comes from and appends the operation itself.
  std::vector<std::string> serviceArgs() const {
    return {"--timeout", "20", "--url", service_.hostText(), "--site", "MySite", "--login", "joe"};
  }

  FakeSiteService service_;
  fs::path program_, dir_;
};

// Everything the terminal shows until `expected` appears (or the time is up).
std::string readTerminal(int master, const std::string& expected, std::chrono::seconds limit) {
  std::string seen;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (seen.find(expected) == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    ssize_t n = ::read(master, buf, sizeof buf);
    // A read of zero or an error means the child side of the terminal is gone, so waiting longer
    // cannot bring more text.
    if (n <= 0) break;  // the program ended and closed the terminal
    seen.append(buf, static_cast<size_t>(n));
  }
  return seen;
}

// Two calls are expected: the login carries the machine id from --machine, and getChildNodes
// carries the session id that the login answer returned.
TEST_F(VxaCallTest, PrintsANodeList) {
  service_.setAnswer(
      "getChildNodes",
      "<newobject><array length=\"2\">"
      "<bean name=\"viruraved.xmlsiteapi2.remoteobjects.NodeObject\"><member><name>name</name>"
      "<type>java.lang.String</type><value>Docs</value></member><member><name>fid</name>"
      "<value>5</value></member></bean>"
      "<bean name=\"viruraved.xmlsiteapi2.remoteobjects.NodeObject\"><member><name>fid</name>"
      "<value>6</value></member></bean></array></newobject>");
  RunResult r = run({"getChildNodes", "0"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("nodeCount: 2\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("name: Docs\nfid: 5\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("fid: 6\n"), std::string::npos) << r.out;
  auto calls = service_.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(memberValue(calls[0].document, "machineid"), "M-1");
  EXPECT_EQ(memberValue(calls[1].document, "sessionid"), "S-1");
}

// The message member of the answer goes to standard error with a newline, and the program exits
// with status 1 and prints nothing on standard output.
TEST_F(VxaCallTest, FailureExitsOneWithTheClientsText) {
  service_.setAnswer("deleteFolder", answerDocument({{"message", "Folder is locked"}}));
  RunResult r = run({"deleteFolder", "9"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Folder is locked\n");
  EXPECT_EQ(r.out, "");
}

// The upload answer "321" is printed as the fid, and the service must have received the file's
// plain content. The retrieve then writes the download to the target path.
TEST_F(VxaCallTest, PublishAndRetrieve) {
  const fs::path local = dir_ / "a.txt";
  std::ofstream(local, std::ios::binary) << "hello file";
  service_.setUploadAnswer("321");
  RunResult r = run({"publishFile", local.string(), "a.txt", "4"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "fid: 321\n");
  EXPECT_EQ(service_.lastUploadPlain(), "hello file");

  service_.setAnswer("retrieveFile", answerDocument({{"requestID", "R-2"}}));
  service_.setDownload("downloaded bytes");
  const fs::path target = dir_ / "b.txt";
  r = run({"retrieveFile", "321", target.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(slurp(target), "downloaded bytes");
}

// A missing argument, a number with trailing letters, an unaccepted third argument and an unknown
// operation each exit with 2 and print the usage. A request count of 0 shows that the command line
// is checked before any connection is made.
TEST_F(VxaCallTest, MalformedLinesNeverReachTheService) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"getNode"}, {"getNode", "12x"}, {"lockFile", "1", "0", "maybe"},
        {"noSuchOperation"}}) {
    RunResult r = run(args);
    EXPECT_EQ(r.exitCode, 2) << args[0];
    EXPECT_NE(r.err.find("usage: vxa-call"), std::string::npos);
  }
  EXPECT_EQ(service_.server().requestCount(), 0u);
}

TEST_F(VxaCallTest, PasswordFromTheOptionElseFromVxaPassword) {
  struct Case {
    const char* name;
    std::vector<std::string> extraArgs;
    std::optional<std::string> environmentPassword;
    int exitCode;
    std::optional<std::string> sent;  // the password the login carried
  } cases[] = {
      {"--password", {"--password", "option pw"}, std::nullopt, 0, "option pw"},
      {"VXA_PASSWORD", {}, "env pw", 0, "env pw"},
      {"both: the option wins", {"--password", "option pw"}, "env pw", 0, "option pw"},
      {"neither, and no terminal to ask on", {}, std::nullopt, 2, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The service keeps its calls across cases, so each case counts only the calls made after this
    // point.
    const size_t before = service_.calls().size();
    std::vector<std::string> args = serviceArgs();
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    args.push_back("loginUser");
    // Run without a terminal; VXA_PASSWORD is set to the case's value, or removed when it has
    // none.
    RunResult r = runDetached(args, {{"VXA_PASSWORD", c.environmentPassword}});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    auto calls = service_.calls();
    if (c.sent) {
      ASSERT_EQ(calls.size(), before + 1);
      // The login call sent to the service must carry the password from the winning source.
      EXPECT_EQ(memberValue(calls.back().document, "userPassword"), *c.sent);
      EXPECT_NE(r.out.find("sessionid: S-1"), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(calls.size(), before) << "nothing reaches the service without a password";
      EXPECT_EQ(r.err,
                "vxa-call: no password: give it in the environment variable VXA_PASSWORD, type it on "
                "a terminal, or use --password (which shows in the process list)\n");
    }
  }
}

// forkpty gives the child a terminal with VXA_PASSWORD removed. The test waits for the prompt,
// types a line, then reads until "adminSession" appears or the time runs out, and checks that the
// typed text never shows.
TEST_F(VxaCallTest, AsksForThePasswordOnTheTerminalWithoutEcho) {
  std::vector<std::string> argTexts{program_.string()};
  for (const std::string& a : serviceArgs()) argTexts.push_back(a);
  argTexts.push_back("loginUser");
  std::vector<std::string> envTexts = environment({{"VXA_PASSWORD", std::nullopt}});
  std::vector<char*> argv = pointers(argTexts), envp = pointers(envTexts);
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  // The child only runs execve; if that fails, _exit(127) ends it without running the parent's
  // test code or destructors.
  if (pid == 0) {
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  std::string shown = readTerminal(master, "Password for joe: ", std::chrono::seconds(20));
  ASSERT_NE(shown.find("Password for joe: "), std::string::npos) << shown;
  const std::string typed = "typed secret\n";
  ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  shown += readTerminal(master, "adminSession", std::chrono::seconds(20));
  // The child is reaped only after its output has been read, and master is closed after that.
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  EXPECT_EQ(shown.find("typed secret"), std::string::npos) << "the password was shown: " << shown;
  EXPECT_NE(shown.find("sessionid: S-1"), std::string::npos) << shown;
  auto calls = service_.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(memberValue(calls[0].document, "userPassword"), "typed secret");
}

// Help exits with 0, names both the variable and the warning about the process list, and makes no
// request.
TEST_F(VxaCallTest, HelpTellsWhereThePasswordMayComeFrom) {
  RunResult r = runDetached({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("VXA_PASSWORD"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("shows in the process list"), std::string::npos) << r.out;
  EXPECT_EQ(service_.server().requestCount(), 0u);
}

// An HTTPS server with a self-signed certificate: given --ca-file, the login succeeds. Without it
// the program exits with 1 and prints the TLS error on standard error.
TEST_F(VxaCallTest, TrustsTheCaFileItIsGivenForAnHttpsServer) {
  const test::TestCertificate certificate = test::makeSelfSignedCertificate({"localhost"});
  test::SocketTestServer server(
      [](test::TestConnection& c) {
        c.readRequest();
        c.write(test::httpAnswer(answerDocument({{"sessionid", "S-9"}, {"machineid", "M-9"}})));
      },
      {&certificate});
  const std::string ca = (dir_ / "ca.pem").string();
  std::ofstream(ca) << certificate.certificatePem;
  const std::vector<std::string> base = {"--timeout", "20", "--url",
                                         "https://localhost:" + std::to_string(server.port()),
                                         "--login", "joe", "--password", "pw"};
  // Options precede the operation, so the CA file and loginUser are appended together at the end.
  std::vector<std::string> trusting = base;
  trusting.insert(trusting.end(), {"--ca-file", ca, "loginUser"});
  RunResult r = runDetached(trusting);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("sessionid: S-9"), std::string::npos) << r.out;

  std::vector<std::string> untrusting = base;
  untrusting.push_back("loginUser");
  r = runDetached(untrusting);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "ERROR, TLS certificate of the server is not trusted: self-signed certificate\n");
}

}  // namespace
}  // namespace vxa
