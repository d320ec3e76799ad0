// Runs the vxa-call program against a scripted service.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fake_site_service.h"

namespace vxa {
namespace {

namespace fs = std::filesystem;
using test::answerDocument;
using test::FakeSiteService;
using test::memberValue;

struct RunResult {
  int exitCode = -1;
  std::string out, err;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string quoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class VxaCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = fs::path(VXA_BIN_DIR) / "vxa-call";
    if (!fs::exists(program_)) GTEST_SKIP() << "vxa-call is not built";
    dir_ = fs::temp_directory_path() / ("vxa-call-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    service_.setAnswer("loginUser",
                       answerDocument({{"sessionid", "S-1"}, {"machineid", "M-1"}}));
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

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

  FakeSiteService service_;
  fs::path program_, dir_;
};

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

TEST_F(VxaCallTest, FailureExitsOneWithTheClientsText) {
  service_.setAnswer("deleteFolder", answerDocument({{"message", "Folder is locked"}}));
  RunResult r = run({"deleteFolder", "9"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Folder is locked\n");
  EXPECT_EQ(r.out, "");
}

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

}  // namespace
}  // namespace vxa
