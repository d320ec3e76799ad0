// The engine's SiteApiClient against a real vxa-server process on a free
// loopback port: every operation, with and without encryption.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server_process.h"
#include "siteapi/site_api_client.h"
#include "siteapi/tls_context.h"
#include "support/test_certificate.h"
#include "support/test_files.h"

namespace vxa::test {
namespace {

using ::testing::HasSubstr;

// Fixture parameterised on a bool that each client receives as its encryption flag, so every test
// runs twice, once plain and once encrypted. Each test gets its own temporary data folder, an
// account alice with a quota of 1000000 and an expiry of 2037-01-01, and its own server process on
// that folder.
class ClientAgainstServer : public ::testing::TestWithParam<bool> {
 protected:
  // The account is written into the data folder through the command line before the server is
  // started on it. The ASSERTs end the test here if either step fails, before any call is made.
  void SetUp() override {
    data_ = dir_.file("data");
    CommandResult add = runServerCommand({"account-add", "--data", data_, "alice", "pw", "--quota", "1000000",
                                          "--expires", "2037-01-01"});
    ASSERT_EQ(add.exitCode, 0) << add.err;
    ASSERT_TRUE(server_.start(data_));
    host_ = "127.0.0.1:" + std::to_string(server_.port());
  }

  std::unique_ptr<SiteApiClient> client() {
    // Each call makes a new client that is not logged in. hasServerKey() must equal the encryption
    // flag, so an encrypted run checks that the client already holds the server's key right after
    // construction.
    auto c = std::make_unique<SiteApiClient>(host_.c_str(), "site", GetParam(), 32);
    // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
    // void.
    EXPECT_EQ(c->errorCode(), 0) << c->errorText();
    EXPECT_EQ(c->hasServerKey(), GetParam());
    return c;
  }

  // Logs in without a machine id, so two clients made here act as two separate machines; the
  // desktop and laptop tests depend on this.
  std::unique_ptr<SiteApiClient> loggedIn() {
    auto c = client();
    EXPECT_TRUE(c->loginUser("alice", "pw", std::nullopt)) << c->errorText();
    return c;
  }

  // Takes the first entry of type 3 at the top level, which is the account's own folder, named
  // after the login in FoldersAndTree. Returns 0 if the list cannot be fetched or has no such
  // entry, the same value the create calls return when refused.
  int32_t topFolder(SiteApiClient& c) {
    auto top = c.getChildNodes(0);
    if (!top) return 0;
    for (const NodeObject& n : *top) {
      if (n.nodeType == 3) return n.fid;
    }
    return 0;
  }

  // The server counts a download as held once the client closed the
  // connection cleanly, which it learns a moment after the client returned.
  static bool heldSoon(SiteApiClient& c, int32_t fid) {
    // Polls up to 100 times at 20 ms intervals, about two seconds in all; a failed getNode counts
    // as not held yet.
    for (int i = 0; i < 100; ++i) {
      auto node = c.getNode(fid);
      if (node && node->upToDate) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Members are destroyed in reverse order, so server_ goes before dir_, the folder that holds its
  // data.
  TempDir dir_;
  std::string data_;
  std::string host_;
  ServerProcess server_;
};

// Before login, account calls fail with the session text. A wrong password gives code 8 and leaves
// no machine id.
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
  // 2037-01-01 in Unix seconds: 67 years plus 17 leap days is 24472 days, and 24472 × 86400 =
  // 2114380800.
  EXPECT_EQ(account->accountExpirationDate, 2114380800);
  // The account record comes back without its password.
  EXPECT_FALSE(account->password);

  // A new client that sends the machine id from the earlier login gets the same id back.
  auto again = client();
  ASSERT_TRUE(again->loginUser("alice", "pw", machine)) << again->errorText();
  EXPECT_EQ(again->machineId(), machine);
}

TEST_P(ClientAgainstServer, FoldersAndTree) {
  auto c = loggedIn();
  auto top = c->getChildNodes(0);
  ASSERT_TRUE(top) << c->errorText();
  // The list ends with an entry of FID -1 that nodeCount() does not count: two entries, a count of
  // 1. An empty folder returns only that entry, with a count of 0.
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
  // A teamroom takes no parent; it is a top-level node beside the account folder.
  int32_t team = c->createTeamroom("Team", std::nullopt);
  ASSERT_GT(team, 0) << c->errorText();
  // Refused creates return 0, and the reason is in errorText().
  EXPECT_EQ(c->createFolder("a/b", std::nullopt, docs), 0);
  EXPECT_EQ(c->errorText(), "A name must not contain \"/\"");

  // The team room is not under root, so only docs and inner are listed, parent before child.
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

  // Only the last argument is given, which renames the node; the other properties stay as they
  // were.
  EXPECT_TRUE(c->setFidProperties(inner, std::nullopt, std::nullopt, std::nullopt, std::string("renamed")))
      << c->errorText();
  EXPECT_TRUE(c->moveFid(inner, team)) << c->errorText();
  auto moved = c->getNode(inner);
  ASSERT_TRUE(moved) << c->errorText();
  EXPECT_EQ(moved->name, "renamed");
  EXPECT_EQ(moved->parentFID, team);
  // inner now lies inside team, so moving team into inner would make it its own descendant.
  EXPECT_FALSE(c->moveFid(team, inner));
  EXPECT_THAT(c->errorText(), HasSubstr("into itself"));

  // Deleting team also removes inner, which was moved under it. The account's top folder cannot be
  // deleted.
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
  // 100000 bytes covering every byte value, including zero; for example i = 9 gives 279 % 256 =
  // 23.
  for (int i = 0; i < 100000; ++i) bytes += static_cast<char>(i * 31 % 256);
  ASSERT_TRUE(writeFile(dir_.file("local.bin"), bytes));
  int last = 0;
  // The callback keeps the last progress value, which must reach 100 once the upload ends.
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
  // upToDate is kept per machine: the publisher holds the current version, and the laptop does not
  // until it downloads it.
  EXPECT_FALSE(laptop->getNode(fid)->upToDate);

  // Version 0 means the current version; version 1 is the first one published, as the reads below
  // show.
  ASSERT_TRUE(laptop->retrieveFile(0, fid, dir_.file("copy.bin"))) << laptop->errorText();
  EXPECT_TRUE(readFile(dir_.file("copy.bin")) == bytes);
  EXPECT_TRUE(heldSoon(*laptop, fid));

  ASSERT_TRUE(writeFile(dir_.file("local.bin"), "second version"));
  ASSERT_TRUE(desktop->publishVersionFile(dir_.file("local.bin"), std::nullopt, fid)) << desktop->errorText();
  // Publishing a new version makes the laptop's copy stale again.
  EXPECT_FALSE(laptop->getNode(fid)->upToDate);
  ASSERT_TRUE(laptop->retrieveFile(1, fid, dir_.file("old.bin"))) << laptop->errorText();
  EXPECT_TRUE(readFile(dir_.file("old.bin")) == bytes);
  ASSERT_TRUE(laptop->retrieveFile(0, fid, dir_.file("new.bin"))) << laptop->errorText();
  EXPECT_EQ(readFile(dir_.file("new.bin")), "second version");
  ASSERT_TRUE(heldSoon(*laptop, fid));
  auto descendants = laptop->getDescendantNodes(root);
  ASSERT_TRUE(descendants);
  // data.bin is the only node under root at this point, and the descendant listing reports the
  // same upToDate state as getNode.
  EXPECT_TRUE((*descendants)[0].upToDate);

  ASSERT_TRUE(writeFile(dir_.file("empty"), ""));
  int32_t empty = desktop->publishFile(dir_.file("empty"), "empty", std::nullopt, root);
  ASSERT_GT(empty, 0) << desktop->errorText();
  ASSERT_TRUE(writeFile(dir_.file("stale"), "stale"));
  // Retrieving the empty file over an existing local file leaves that file empty instead of
  // keeping its old bytes.
  ASSERT_TRUE(laptop->retrieveFile(0, empty, dir_.file("stale"))) << laptop->errorText();
  EXPECT_EQ(readFile(dir_.file("stale")), "");

  EXPECT_FALSE(laptop->retrieveFile(7, fid, dir_.file("none.bin")));
  EXPECT_THAT(laptop->errorText(), HasSubstr("has no version 7"));
  auto account = desktop->getUserAccount();
  ASSERT_TRUE(account);
  // Every stored version counts: 100000 bytes for the first version, 14 for "second version", and
  // 0 for the empty file.
  EXPECT_EQ(account->quotaUsed, 100000.0 + 14.0);
}

TEST_P(ClientAgainstServer, LocksAndDeletes) {
  auto desktop = loggedIn();
  auto laptop = loggedIn();
  int32_t root = topFolder(*desktop);
  ASSERT_TRUE(writeFile(dir_.file("f"), "contents"));
  int32_t fid = desktop->publishFile(dir_.file("f"), "f", std::nullopt, root);
  ASSERT_GT(fid, 0) << desktop->errorText();
  // Version 0 with true locks the file; the lock records the desktop's machine id as its location.
  ASSERT_TRUE(desktop->lockFile(fid, 0, true)) << desktop->errorText();
  auto seen = laptop->getNode(fid);
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->lockState);
  EXPECT_EQ(seen->lockLocation, desktop->machineId());
  EXPECT_FALSE(laptop->lockFile(fid, 0, true));
  EXPECT_EQ(laptop->errorText(), "The file is locked by another machine");
  // While the file is locked, the other machine can neither lock it nor delete it; after
  // unlocking, it can delete it.
  EXPECT_FALSE(laptop->deleteFile(fid));
  ASSERT_TRUE(desktop->lockFile(fid, 0, false)) << desktop->errorText();
  ASSERT_TRUE(laptop->deleteFile(fid)) << laptop->errorText();
  EXPECT_FALSE(desktop->getNode(fid));
  // Publishing a local path that does not exist returns 0 with "File Not Found".
  EXPECT_EQ(desktop->publishFile(dir_.file("missing"), "m", std::nullopt, root), 0);
  EXPECT_EQ(desktop->errorText(), "File Not Found");
}

TEST_P(ClientAgainstServer, QuotaRefusalReachesTheClient) {
  // An account with a 10-byte quota and no expiry.
  ASSERT_EQ(runServerCommand({"account-add", "--data", data_, "small", "pw", "--quota", "10"}).exitCode, 0);
  auto c = client();
  ASSERT_TRUE(c->loginUser("small", "pw", std::nullopt)) << c->errorText();
  // "eleven byte" is 11 bytes, one more than the quota.
  ASSERT_TRUE(writeFile(dir_.file("big"), "eleven byte"));
  EXPECT_EQ(c->publishFile(dir_.file("big"), "big", std::nullopt, topFolder(*c)), 0);
  EXPECT_EQ(c->errorText(), "Quota exceeded: 11 bytes sent, 10 bytes available");
}

// Names as users write them. Each must come back from the server exactly as
// sent, and each is a file of its own: no two of them may fold together.
std::vector<std::pair<std::string, std::string>> userNames() {
  std::string long255;
  // 84 three-byte characters make 252 bytes, and ".md" brings the name to exactly 255, the longest
  // allowed; 256 is refused below.
  for (int i = 0; i < 84; ++i) long255 += "\xE6\x97\xA5";  // 252 bytes of CJK
  long255 += ".md";
  // The three case variants and the NFC/NFD pair differ only in bytes, so the server must compare
  // names byte for byte, without folding case or normalising.
  return {
      {"accented Latin", "na\xC3\xAFve caf\xC3\xA9.txt"},
      {"CJK", "\xE4\xBC\x9A\xE8\xAE\xAE\xE8\xAE\xB0\xE5\xBD\x95.txt"},
      {"emoji", "\xF0\x9F\x8E\x89 party.txt"},
      {"NFC e-acute", "\xC3\xA9.txt"},
      {"NFD e + combining acute", "e\xCC\x81.txt"},
      {"e-grave", "\xC3\xA8.txt"},
      {"colon and question mark", "Meeting: notes?.txt"},
      {"markup", "a&b<c>\"q\".txt"},
      {"backslash", "back\\slash.txt"},
      {"leading blank", " leading.txt"},
      {"trailing blank", "trailing.txt "},
      {"255 bytes", long255},
      {"case 1", "Readme.txt"},
      {"case 2", "README.txt"},
      {"case 3", "readme.txt"},
  };
}

// The path column of each line of "vxa-server tree" (type, FID, path, size,
// version, separated by tabs).
std::vector<std::string> treePaths(const std::string& out) {
  // A line is split at its first three tabs, and the path is the text between the second and the
  // third. A line with fewer tabs records a failure and is skipped.
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    // Handles output whose last line has no trailing newline. With a trailing newline, start moves
    // past the end and no empty line is read.
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    start = end + 1;
    const size_t first = line.find('\t');
    // npos carries forward through the searches, so the single check below catches any missing
    // tab.
    const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
    const size_t third = second == std::string::npos ? second : line.find('\t', second + 1);
    if (third == std::string::npos) {
      ADD_FAILURE() << "not a tree line: " << line;
      continue;
    }
    paths.push_back(line.substr(second + 1, third - second - 1));
  }
  return paths;
}

TEST_P(ClientAgainstServer, NamesAndTextsTravelAsUtf8ByteForByte) {
  auto c = loggedIn();
  const int32_t root = topFolder(*c);
  const std::string folderName = "Dossier d'\xC3\xA9t\xC3\xA9 \xF0\x9F\x93\x81";
  const int32_t folder = c->createFolder(folderName, std::string("\xC3\xA0 moi"), root);
  ASSERT_GT(folder, 0) << c->errorText();

  std::map<std::string, int32_t> fids;  // name -> FID
  int i = 0;
  for (const auto& [what, name] : userNames()) {
    SCOPED_TRACE(what);
    const std::string local = dir_.file("upload" + std::to_string(i));
    ASSERT_TRUE(writeFile(local, "contents of " + what));
    // The description carries the name too: every text, not only names.
    const int32_t fid = c->publishFile(local, name, name, folder);
    ASSERT_GT(fid, 0) << c->errorText();
    fids[name] = fid;
    ++i;
  }
  // Confirms the sent names are distinct byte strings, so each later lookup by name finds exactly
  // one FID.
  ASSERT_EQ(fids.size(), userNames().size());

  auto all = c->getDescendantNodes(root);
  ASSERT_TRUE(all) << c->errorText();
  std::map<std::string, NodeObject> byName;
  for (const NodeObject& n : *all) {
    // Skips the FID -1 entry that ends every listing.
    if (n.fid < 0) continue;
    ASSERT_TRUE(n.name);
    // emplace fails if the server returned two nodes with the same name.
    EXPECT_TRUE(byName.emplace(*n.name, n).second) << "twice: " << *n.name;
  }
  ASSERT_EQ(byName.size(), userNames().size() + 1);  // the files and their folder
  EXPECT_EQ(byName.at(folderName).fid, folder);
  EXPECT_EQ(byName.at(folderName).description, "\xC3\xA0 moi");
  for (const auto& [what, name] : userNames()) {
    SCOPED_TRACE(what);
    auto found = byName.find(name);
    ASSERT_NE(found, byName.end());
    EXPECT_EQ(found->second.fid, fids.at(name));
    EXPECT_EQ(found->second.parentFID, folder);
    EXPECT_EQ(found->second.description, name);
    // Each FID holds its own file: nothing was merged or overwritten.
    const std::string copy = dir_.file("copy");
    ASSERT_TRUE(c->retrieveFile(0, fids.at(name), copy)) << c->errorText();
    EXPECT_EQ(readFile(copy), "contents of " + what);
  }

  // A rename to a UTF-8 name keeps its bytes as well.
  const std::string renamed = "r\xC3\xA9sum\xC3\xA9 \xE2\x9C\x93.txt";
  const int32_t readme = fids.at("Readme.txt");
  ASSERT_TRUE(c->setFidProperties(readme, std::nullopt, std::nullopt, std::nullopt, renamed))
      << c->errorText();
  auto node = c->getNode(readme);
  ASSERT_TRUE(node) << c->errorText();
  EXPECT_EQ(node->name, renamed);

  // The administrator's view of the same tree, straight from the data folder.
  CommandResult tree = runServerCommand({"tree", "--data", data_, "alice"});
  ASSERT_EQ(tree.exitCode, 0) << tree.err;
  const std::vector<std::string> paths = treePaths(tree.out);
  std::set<std::string> expected = {"alice", "alice/" + folderName};
  for (const auto& [what, name] : userNames())
    expected.insert("alice/" + folderName + "/" + (name == "Readme.txt" ? renamed : name));
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), expected);
  // Comparing as sets would hide a path listed twice; the count catches that.
  EXPECT_EQ(paths.size(), expected.size());
}

TEST_P(ClientAgainstServer, NamesThatAreNotUtf8AreRefusedWithAClearText) {
  auto c = loggedIn();
  const int32_t root = topFolder(*c);
  ASSERT_TRUE(writeFile(dir_.file("f"), "x"));
  const int32_t file = c->publishFile(dir_.file("f"), "f.txt", std::nullopt, root);
  ASSERT_GT(file, 0) << c->errorText();
  const std::pair<const char*, std::string> names[] = {
      {"Latin-1 byte", "caf\xE9.txt"},
      {"byte FF", "bad\xFF"},
      {"stray continuation byte", "\x80start"},
      {"character cut short", "cut\xE6\x97"},
      {"overlong slash", "\xC0\xAF"},
      {"surrogate", "\xED\xA0\x80.txt"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
  };
  const std::string refused = "The name is not valid UTF-8";
  // Each malformed name must be refused with the same text by all four calls that accept a name.
  for (const auto& [what, name] : names) {
    SCOPED_TRACE(what);
    EXPECT_EQ(c->createFolder(name, std::nullopt, root), 0);
    EXPECT_EQ(c->errorText(), refused);
    EXPECT_EQ(c->createTeamroom(name, std::nullopt), 0);
    EXPECT_EQ(c->errorText(), refused);
    EXPECT_EQ(c->publishFile(dir_.file("f"), name, std::nullopt, root), 0);
    EXPECT_EQ(c->errorText(), refused);
    EXPECT_FALSE(c->setFidProperties(file, std::nullopt, std::nullopt, std::nullopt, name));
    EXPECT_EQ(c->errorText(), refused);
  }
  // 256 bytes is one byte over the limit that the 255-byte name passed.
  EXPECT_EQ(c->createFolder(std::string(256, 'n'), std::nullopt, root), 0);
  EXPECT_EQ(c->errorText(), "A name must not be longer than 255 bytes");

  auto top = c->getChildNodes(0);
  ASSERT_TRUE(top) << c->errorText();
  // Only the account folder is counted, so none of the refused createTeamroom calls made a
  // teamroom.
  EXPECT_EQ(c->nodeCount(), 1);  // no teamroom was made
  auto all = c->getDescendantNodes(root);
  ASSERT_TRUE(all) << c->errorText();
  ASSERT_EQ(c->nodeCount(), 1);
  EXPECT_EQ((*all)[0].name, "f.txt");
}

// The suffix Plain or Encrypted marks which run of each test failed.
INSTANTIATE_TEST_SUITE_P(Encryption, ClientAgainstServer, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Encrypted") : std::string("Plain");
                         });


// The client over TLS against vxa-server serving TLS: the same exchanges
// (calls, upload, download) with a certificate made at test time and
// trusted through the CA file; a certificate for another name, or one that
// nobody vouches for, is refused before anything is sent.
class ClientOverTls : public ::testing::Test {
 protected:
  // The CA file is set through a static call, so it stays set for the whole process unless it is
  // cleared after each test.
  void TearDown() override { TlsContext::setDefaultCaFile(""); }

  // A TLS server (a data folder of its own) whose certificate names
  // `names`; its certificate file.
  std::string startServer(ServerProcess& server, const std::string& tag, const std::vector<std::string>& names) {
    // The tag keeps the data folder and certificate files of several servers in one test apart.
    const std::string data = dir_.file(tag + "-data");
    CommandResult add = runServerCommand({"account-add", "--data", data, "alice", "pw"});
    EXPECT_EQ(add.exitCode, 0) << add.err;
    // The certificate is self-signed, so its own file also serves as the CA file that vouches for
    // it.
    const TestCertificate made = makeSelfSignedCertificate(names);
    const std::string cert = dir_.file(tag + ".pem"), key = dir_.file(tag + ".key");
    EXPECT_TRUE(writeFile(cert, made.certificatePem) && writeFile(key, made.keyPem));
    EXPECT_TRUE(server.start(data, {"--tls-cert", cert, "--tls-key", key})) << server.firstLine();
    return cert;
  }

  TempDir dir_;
};

TEST_F(ClientOverTls, EveryExchangeTravelsOverTls) {
  ServerProcess server;
  // The certificate names both host forms, and the loop connects through each of them.
  TlsContext::setDefaultCaFile(startServer(server, "good", {"127.0.0.1", "localhost"}));
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    const std::string url = "https://" + host + ":" + std::to_string(server.port());
    // Encryption is off here; TLS alone protects the exchange.
    SiteApiClient c(url.c_str(), "site", false, 32);
    ASSERT_TRUE(c.loginUser("alice", "pw", std::nullopt)) << c.errorText();
    auto top = c.getChildNodes(0);
    ASSERT_TRUE(top);
    const int32_t root = top->at(0).fid;
    const std::string up = dir_.file("up.bin"), down = dir_.file("down.bin");
    std::string content(300000, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + host.size());
    ASSERT_TRUE(writeFile(up, content));
    // An empty description instead of none.
    const int32_t fid = c.publishFile(up, "over-tls-" + host + ".bin", std::string(), root);
    ASSERT_GT(fid, 0) << c.errorText();
    ASSERT_TRUE(c.retrieveFile(0, fid, down)) << c.errorText();
    EXPECT_EQ(readFile(down), content);
  }
}

TEST_F(ClientOverTls, ACertificateForAnotherNameOrThatNobodyVouchesForIsRefused) {
  ServerProcess wrong;
  TlsContext::setDefaultCaFile(startServer(wrong, "wrong", {"files.example"}));
  const std::string url = "https://127.0.0.1:" + std::to_string(wrong.port());
  SiteApiClient misnamed(url.c_str(), "site", false, 32);
  EXPECT_FALSE(misnamed.loginUser("alice", "pw", std::nullopt));
  EXPECT_THAT(misnamed.errorText(), HasSubstr("certificate")) << misnamed.errorText();

  ServerProcess untrusted;
  // This server's certificate is never set as the CA file, and clearing the CA file leaves only
  // the system trust store, which does not vouch for it.
  startServer(untrusted, "untrusted", {"127.0.0.1"});
  TlsContext::setDefaultCaFile("");  // the system's trust store alone
  const std::string url2 = "https://127.0.0.1:" + std::to_string(untrusted.port());
  SiteApiClient unknown(url2.c_str(), "site", false, 32);
  EXPECT_FALSE(unknown.loginUser("alice", "pw", std::nullopt));
  EXPECT_THAT(unknown.errorText(), HasSubstr("certificate")) << unknown.errorText();
}

}  // namespace
}  // namespace vxa::test
