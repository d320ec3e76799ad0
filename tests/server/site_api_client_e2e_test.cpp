// The engine's SiteApiClient against a real vxa-server process on a free
// loopback port: every operation, with and without encryption.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server_process.h"
#include "siteapi/site_api_client.h"
#include "support/test_files.h"

namespace vxa::test {
namespace {

using ::testing::HasSubstr;

class ClientAgainstServer : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    data_ = dir_.file("data");
    CommandResult add = runServerCommand({"account-add", "--data", data_, "alice", "pw", "--quota", "1000000",
                                          "--expires", "2037-01-01"});
    ASSERT_EQ(add.exitCode, 0) << add.err;
    ASSERT_TRUE(server_.start(data_));
    host_ = "127.0.0.1:" + std::to_string(server_.port());
  }

  std::unique_ptr<SiteApiClient> client() {
    auto c = std::make_unique<SiteApiClient>(host_.c_str(), "site", GetParam(), 32);
    EXPECT_EQ(c->errorCode(), 0) << c->errorText();
    EXPECT_EQ(c->hasServerKey(), GetParam());
    return c;
  }

  std::unique_ptr<SiteApiClient> loggedIn() {
    auto c = client();
    EXPECT_TRUE(c->loginUser("alice", "pw", std::nullopt)) << c->errorText();
    return c;
  }

  int32_t topFolder(SiteApiClient& c) {
    auto top = c.getChildNodes(0);
    if (!top) return 0;
    for (const NodeObject& n : *top) {
      if (n.nodeType == 3) return n.fid;
    }
    return 0;
  }

  TempDir dir_;
  std::string data_;
  std::string host_;
  ServerProcess server_;
};

TEST_P(ClientAgainstServer, LoginSessionAndAccount) {
  auto c = client();
  EXPECT_FALSE(c->getUserAccount());
  EXPECT_EQ(c->errorText(), "Not logged in or session expired");
  EXPECT_FALSE(c->loginUser("alice", "wrong", std::nullopt));
  EXPECT_EQ(c->errorText(), "Invalid Password");
  EXPECT_EQ(c->errorCode(), 8);
  EXPECT_FALSE(c->machineId());

  ASSERT_TRUE(c->loginUser("alice", "pw", std::nullopt)) << c->errorText();
  std::optional<std::string> machine = c->machineId();
  ASSERT_TRUE(machine && !machine->empty());
  EXPECT_EQ(c->session()->sessionId->size(), 32u);
  EXPECT_TRUE(c->keepSessionAlive()) << c->errorText();
  auto account = c->getUserAccount();
  ASSERT_TRUE(account) << c->errorText();
  EXPECT_EQ(account->loginid, "alice");
  EXPECT_EQ(account->totalQuota, 1000000.0);
  EXPECT_EQ(account->quotaAvailable, 1000000.0);
  EXPECT_EQ(account->accountExpirationDate, 2114380800);
  EXPECT_FALSE(account->password);

  auto again = client();
  ASSERT_TRUE(again->loginUser("alice", "pw", machine)) << again->errorText();
  EXPECT_EQ(again->machineId(), machine);
}

TEST_P(ClientAgainstServer, FoldersAndTree) {
  auto c = loggedIn();
  auto top = c->getChildNodes(0);
  ASSERT_TRUE(top) << c->errorText();
  ASSERT_EQ(top->size(), 2u);
  EXPECT_EQ(c->nodeCount(), 1);
  EXPECT_EQ((*top)[0].nodeType, 3);
  EXPECT_EQ((*top)[0].name, "alice");
  EXPECT_EQ((*top)[1].fid, -1);
  int32_t root = (*top)[0].fid;

  int32_t docs = c->createFolder("docs", std::nullopt, root);
  ASSERT_GT(docs, 0) << c->errorText();
  int32_t inner = c->createFolder("inner & <more>", std::string("described"), docs);
  ASSERT_GT(inner, 0) << c->errorText();
  int32_t team = c->createTeamroom("Team", std::nullopt);
  ASSERT_GT(team, 0) << c->errorText();
  EXPECT_EQ(c->createFolder("a/b", std::nullopt, docs), 0);
  EXPECT_EQ(c->errorText(), "A name must not contain \"/\"");

  auto all = c->getDescendantNodes(root);
  ASSERT_TRUE(all) << c->errorText();
  ASSERT_EQ(c->nodeCount(), 2);
  EXPECT_EQ((*all)[0].fid, docs);
  EXPECT_EQ((*all)[1].name, "inner & <more>");
  EXPECT_EQ((*all)[1].parentFID, docs);
  EXPECT_EQ((*all)[1].description, "described");
  EXPECT_EQ((*all)[1].nodeType, 2);
  EXPECT_TRUE((*all)[1].upToDate);

  auto empty = c->getChildNodes(inner);
  ASSERT_TRUE(empty);
  EXPECT_EQ(c->nodeCount(), 0);
  ASSERT_EQ(empty->size(), 1u);
  EXPECT_EQ((*empty)[0].fid, -1);

  EXPECT_TRUE(c->setFidProperties(inner, std::nullopt, std::nullopt, std::nullopt, std::string("renamed")))
      << c->errorText();
  EXPECT_TRUE(c->moveFid(inner, team)) << c->errorText();
  auto moved = c->getNode(inner);
  ASSERT_TRUE(moved) << c->errorText();
  EXPECT_EQ(moved->name, "renamed");
  EXPECT_EQ(moved->parentFID, team);
  EXPECT_FALSE(c->moveFid(team, inner));
  EXPECT_THAT(c->errorText(), HasSubstr("into itself"));

  EXPECT_TRUE(c->deleteFolder(team)) << c->errorText();
  EXPECT_FALSE(c->getNode(inner));
  EXPECT_EQ(c->errorText(), "No file or folder with FID " + std::to_string(inner));
  EXPECT_FALSE(c->deleteFolder(root));
  EXPECT_THAT(c->errorText(), HasSubstr("top-level"));
}

TEST_P(ClientAgainstServer, FilesVersionsAndUpToDate) {
  auto desktop = loggedIn();
  auto laptop = loggedIn();
  int32_t root = topFolder(*desktop);
  std::string bytes;
  for (int i = 0; i < 100000; ++i) bytes += static_cast<char>(i * 31 % 256);
  ASSERT_TRUE(writeFile(dir_.file("local.bin"), bytes));
  int last = 0;
  int32_t fid = desktop->publishFile(dir_.file("local.bin"), "data.bin", std::nullopt, root,
                                     [&last](int p) { last = p; }, 1500);
  ASSERT_GT(fid, 0) << desktop->errorText();
  EXPECT_EQ(last, 100);

  auto mine = desktop->getNode(fid);
  ASSERT_TRUE(mine) << desktop->errorText();
  EXPECT_EQ(mine->name, "data.bin");
  EXPECT_EQ(mine->nodeType, 1);
  EXPECT_TRUE(mine->upToDate);
  EXPECT_EQ(mine->machineID, desktop->machineId());
  EXPECT_FALSE(laptop->getNode(fid)->upToDate);

  ASSERT_TRUE(laptop->retrieveFile(0, fid, dir_.file("copy.bin"))) << laptop->errorText();
  EXPECT_TRUE(readFile(dir_.file("copy.bin")) == bytes);
  EXPECT_TRUE(laptop->getNode(fid)->upToDate);

  ASSERT_TRUE(writeFile(dir_.file("local.bin"), "second version"));
  ASSERT_TRUE(desktop->publishVersionFile(dir_.file("local.bin"), std::nullopt, fid)) << desktop->errorText();
  EXPECT_FALSE(laptop->getNode(fid)->upToDate);
  ASSERT_TRUE(laptop->retrieveFile(1, fid, dir_.file("old.bin"))) << laptop->errorText();
  EXPECT_TRUE(readFile(dir_.file("old.bin")) == bytes);
  ASSERT_TRUE(laptop->retrieveFile(0, fid, dir_.file("new.bin"))) << laptop->errorText();
  EXPECT_EQ(readFile(dir_.file("new.bin")), "second version");
  auto descendants = laptop->getDescendantNodes(root);
  ASSERT_TRUE(descendants);
  EXPECT_TRUE((*descendants)[0].upToDate);

  ASSERT_TRUE(writeFile(dir_.file("empty"), ""));
  int32_t empty = desktop->publishFile(dir_.file("empty"), "empty", std::nullopt, root);
  ASSERT_GT(empty, 0) << desktop->errorText();
  ASSERT_TRUE(writeFile(dir_.file("stale"), "stale"));
  ASSERT_TRUE(laptop->retrieveFile(0, empty, dir_.file("stale"))) << laptop->errorText();
  EXPECT_EQ(readFile(dir_.file("stale")), "");

  EXPECT_FALSE(laptop->retrieveFile(7, fid, dir_.file("none.bin")));
  EXPECT_THAT(laptop->errorText(), HasSubstr("has no version 7"));
  auto account = desktop->getUserAccount();
  ASSERT_TRUE(account);
  EXPECT_EQ(account->quotaUsed, 100000.0 + 14.0);
}

TEST_P(ClientAgainstServer, LocksAndDeletes) {
  auto desktop = loggedIn();
  auto laptop = loggedIn();
  int32_t root = topFolder(*desktop);
  ASSERT_TRUE(writeFile(dir_.file("f"), "contents"));
  int32_t fid = desktop->publishFile(dir_.file("f"), "f", std::nullopt, root);
  ASSERT_GT(fid, 0) << desktop->errorText();
  ASSERT_TRUE(desktop->lockFile(fid, 0, true)) << desktop->errorText();
  auto seen = laptop->getNode(fid);
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->lockState);
  EXPECT_EQ(seen->lockLocation, desktop->machineId());
  EXPECT_FALSE(laptop->lockFile(fid, 0, true));
  EXPECT_EQ(laptop->errorText(), "The file is locked by another machine");
  EXPECT_FALSE(laptop->deleteFile(fid));
  ASSERT_TRUE(desktop->lockFile(fid, 0, false)) << desktop->errorText();
  ASSERT_TRUE(laptop->deleteFile(fid)) << laptop->errorText();
  EXPECT_FALSE(desktop->getNode(fid));
  EXPECT_EQ(desktop->publishFile(dir_.file("missing"), "m", std::nullopt, root), 0);
  EXPECT_EQ(desktop->errorText(), "File Not Found");
}

TEST_P(ClientAgainstServer, QuotaRefusalReachesTheClient) {
  ASSERT_EQ(runServerCommand({"account-add", "--data", data_, "small", "pw", "--quota", "10"}).exitCode, 0);
  auto c = client();
  ASSERT_TRUE(c->loginUser("small", "pw", std::nullopt)) << c->errorText();
  ASSERT_TRUE(writeFile(dir_.file("big"), "eleven byte"));
  EXPECT_EQ(c->publishFile(dir_.file("big"), "big", std::nullopt, topFolder(*c)), 0);
  EXPECT_EQ(c->errorText(), "Quota exceeded: 11 bytes sent, 10 bytes available");
}

INSTANTIATE_TEST_SUITE_P(Encryption, ClientAgainstServer, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Encrypted") : std::string("Plain");
                         });

}  // namespace
}  // namespace vxa::test
