// The data folder across restarts, the start-up clean-up, accounts as the
// administrative commands change them, date parsing, and what a refused login costs.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "journal/sqlite_db.h"
#include "server/admin_command_line.h"
#include "server/password_hash.h"
#include "server/pg_connection.h"
#include "service_fixture.h"

namespace vxa::test {
namespace {

using ::testing::HasSubstr;

class Storage : public StoreParameterised<ServiceFixture> {};
// What only a data folder with SQLite metadata has.
class SqliteStorage : public ServiceFixture {};

VXA_ON_EVERY_STORE(Storage);

TEST_P(Storage, RestartKeepsEverythingCommitted) {
  addAccount("alice", "secret");
  Login alice = login("alice", "secret");
  int32_t top = topFolder(alice);
  int32_t docs = createFolder(alice, top, "docs");
  int32_t fid = fidOf(publish(alice, docs, "a.txt", "first"));
  publishVersion(alice, fid, "second");
  ASSERT_EQ(call("lockFile", {I("fid", fid), I("version", 0), B("shouldLock", true)}, &alice).message(), "");
  const std::string key = service_->handleKeyRequest(keyRequestText());

  reopen();

  // The session, the tree, the versions, what the machine holds, the lock
  // and the key all survive.
  Members node = call("getNode", {I("fid", fid)}, &alice).nodes().at(0);
  EXPECT_EQ(node["parentFID"], std::to_string(docs));
  EXPECT_EQ(node["currentVersion"], "2");
  EXPECT_EQ(node["upToDate"], "true");
  EXPECT_EQ(node["lockState"], "true");
  EXPECT_EQ(retrieve(alice, fid, 1), "first");
  EXPECT_EQ(retrieve(alice, fid), "second");
  EXPECT_EQ(service_->handleKeyRequest(keyRequestText()), key);
  EXPECT_EQ(login("alice", "secret", alice.machine).machine, alice.machine);
}

// A data folder from before content hashes were kept: the column is added
// and every version's hash is computed from its stored bytes at start.
TEST_F(SqliteStorage, VersionsStoredWithoutAContentHashGetOneAtStart) {
  addAccount("alice", "secret");
  Login alice = login("alice", "secret");
  int32_t fid = fidOf(publish(alice, topFolder(alice), "a.txt", "a"));
  storage_.reset();
  {
    SqliteDb db;
    std::string err;
    ASSERT_TRUE(db.open(dir_.path() + "/meta.sqlite3", err)) << err;
    ASSERT_TRUE(db.exec("ALTER TABLE versions DROP COLUMN sha256"));
  }
  reopen();
  Members node = call("getNode", {I("fid", fid)}, &alice).nodes().at(0);
  EXPECT_EQ(node["contentHash"], "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb");
}

TEST(StorageKey, MadeOnceAndKeptWithTheFolder) {
  TempDir dir;
  ServerConfig config;
  std::string first, err;
  {
    SiteStorage storage(config);
    ASSERT_TRUE(storage.open(dir.path(), err)) << err;
    EXPECT_EQ(storage.key().key().GetModulus().BitCount(), 512u);
    first = storage.key().publicText();
  }
  SiteStorage again(config);
  ASSERT_TRUE(again.open(dir.path(), err)) << err;
  EXPECT_EQ(again.key().publicText(), first);
  TempDir other;
  SiteStorage different(config);
  ASSERT_TRUE(different.open(other.path(), err)) << err;
  EXPECT_NE(different.key().publicText(), first);
}

int filesIn(const std::string& folder) {
  int n = 0;
  for (auto& e : std::filesystem::recursive_directory_iterator(folder)) n += e.is_regular_file() ? 1 : 0;
  return n;
}

// A partial file is kept exactly while the store that writes it is open. A
// process id proves nothing: in a container the server is often process 1,
// and ids are reused.
TEST_P(Storage, SweepRemovesOnlyWhatNoWriterWillFinish) {
  addAccount("alice", "secret");
  Login alice = login("alice", "secret");
  int32_t fid = fidOf(publish(alice, topFolder(alice), "kept", "kept bytes"));
  ASSERT_GT(fid, 0);
  const std::string tmp = dir_.file("tmp");
  // Loose files named the old way after live processes: process 1 and this one.
  const std::string namedAfterInit = tmp + "/1-x.part";
  const std::string namedAfterUs = tmp + "/" + std::to_string(::getpid()) + "-y.part";
  ASSERT_TRUE(writeFile(namedAfterInit, "left by a server that ran as process 1"));
  ASSERT_TRUE(writeFile(namedAfterUs, "left by an earlier process with our id"));
  // A store in a process that ended in the middle of a write.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    BlobStore crashed;
    std::string err;
    auto* writer = new BlobWriter(crashed);  // never destroyed: the process ends
    bool ok = crashed.open(dir_.path(), err) && writer->begin(err) && writer->write("partial", 7, err);
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // Two live writers: another store on the same folder (an administrative
  // command) and this one.
  BlobStore other;
  std::string err;
  ASSERT_TRUE(other.open(dir_.path(), err)) << err;
  BlobWriter otherWriter(other), ownWriter(storage_->blobs());
  ASSERT_TRUE(otherWriter.begin(err) && otherWriter.write("in progress", 11, err)) << err;
  ASSERT_TRUE(ownWriter.begin(err) && ownWriter.write("mine", 4, err)) << err;
  ASSERT_EQ(filesIn(tmp), 5);

  std::filesystem::create_directories(dir_.file("blobs/zz"));
  const std::string oldOrphan = dir_.file("blobs/zz/zzOldOrphan");
  const std::string youngOrphan = dir_.file("blobs/zz/zzYoungOrphan");
  ASSERT_TRUE(writeFile(oldOrphan, "left by a crash"));
  ASSERT_TRUE(writeFile(youngOrphan, "about to be committed"));
  timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimes(oldOrphan.c_str(), old), 0);

  storage_->sweep();

  EXPECT_FALSE(std::filesystem::exists(namedAfterInit));
  EXPECT_FALSE(std::filesystem::exists(namedAfterUs));
  EXPECT_EQ(filesIn(tmp), 2);  // the two live writers' files, nothing else
  EXPECT_EQ(filesIn(other.tempDir()), 1);
  EXPECT_EQ(filesIn(storage_->blobs().tempDir()), 1);
  int folders = 0;
  for (auto& e : std::filesystem::directory_iterator(tmp)) folders += e.is_directory() ? 1 : 0;
  EXPECT_EQ(folders, 2);
  // The live writers finish normally after the sweep.
  ASSERT_TRUE(otherWriter.finish(err)) << err;
  ASSERT_TRUE(ownWriter.finish(err)) << err;
  EXPECT_FALSE(std::filesystem::exists(oldOrphan));
  EXPECT_TRUE(std::filesystem::exists(youngOrphan));
  EXPECT_EQ(retrieve(alice, fid), "kept bytes");
}

// The start-up clean-up takes a blob for an orphan only when it knows every
// blob the metadata names: when the versions cannot be read, it keeps all.
TEST_P(Storage, SweepKeepsEveryBlobWhenTheVersionsCannotBeRead) {
  addAccount("alice", "secret");
  Login alice = login("alice", "secret");
  const int32_t fid = fidOf(publish(alice, topFolder(alice), "kept", "kept bytes"));
  AccountRecord account;
  ASSERT_TRUE(storage_->accounts().findByLogin("alice", account));
  std::string blob, err;
  int64_t size = 0;
  int32_t version = 0;
  ASSERT_TRUE(storage_->nodes().resolveVersion(account.id, fid, 0, blob, size, version, err)) << err;
  const std::string path = storage_->blobs().pathOf(blob);
  timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimes(path.c_str(), old), 0);
  const char kHideVersions[] = "ALTER TABLE versions RENAME TO versions_away";
  if (storeKind() == StoreKind::kSqlite) {
    auto guard = storage_->meta().lock();
    ASSERT_TRUE(storage_->meta().db().exec(kHideVersions));
  } else {
    PgConnection c;
    ASSERT_TRUE(c.open(config_.databaseUrl, err) && c.exec(kHideVersions, err)) << err;
  }
  storage_->sweep();
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_P(Storage, AccountChangesKeepWhatIsNotGiven) {
  AccountStore& accounts = storage_->accounts();
  std::string err;
  bool created = false;
  AccountChange make;
  make.password = "one";
  make.quota = 500;
  make.email = "a@example.org";
  ASSERT_TRUE(accounts.addOrUpdate("carol", make, *now_, created, err)) << err;
  EXPECT_TRUE(created);
  AccountChange later;
  later.expires = std::optional<int64_t>(1900000000);
  ASSERT_TRUE(accounts.addOrUpdate("carol", later, *now_, created, err)) << err;
  EXPECT_FALSE(created);
  AccountRecord carol;
  ASSERT_TRUE(accounts.findByLogin("carol", carol));
  EXPECT_EQ(carol.quota, 500);
  EXPECT_EQ(carol.email, "a@example.org");
  EXPECT_EQ(carol.expires, std::optional<int64_t>(1900000000));
  EXPECT_EQ(login("carol", "one").session.size(), 32u);
  AccountChange never;
  never.expires = std::optional<int64_t>();
  never.password = "two";
  ASSERT_TRUE(accounts.addOrUpdate("carol", never, *now_, created, err));
  ASSERT_TRUE(accounts.findByLogin("carol", carol));
  EXPECT_FALSE(carol.expires.has_value());
  EXPECT_EQ(call("loginUser", {S("userLoginid", "carol"), S("userPassword", "one")}).message(),
            "Invalid Password");
  // Exactly one top-level folder, however often the account changed.
  Login as = login("carol", "two");
  EXPECT_EQ(call("getChildNodes", {I("fid", 0)}, &as).arrayLength(), 1);

  struct Bad {
    std::string login;
    AccountChange change;
    std::string message;
  };
  AccountChange noPassword;
  AccountChange negative;
  negative.password = "x";
  negative.quota = -1;
  AccountChange farFuture;
  farFuture.password = "x";
  farFuture.expires = std::optional<int64_t>(int64_t{1} << 40);
  const Bad bad[] = {{"", make, "Login id"},        {"a b", make, "Login id"},
                     {"..", make, "Login id"},      {std::string(65, 'l'), make, "Login id"},
                     {"new", noPassword, "needs a password"},
                     {"new", negative, "Quota"},   {"new", farFuture, "Expiry"}};
  for (const Bad& b : bad) {
    EXPECT_FALSE(accounts.addOrUpdate(b.login, b.change, *now_, created, err)) << b.login;
    EXPECT_THAT(err, HasSubstr(b.message));
  }
}

TEST(AdminDates, ParsesCalendarDatesOnly) {
  struct Case {
    std::string text;
    bool ok;
    int64_t seconds;
  } cases[] = {
      {"2030-01-01", true, 1893456000}, {"1970-01-01", true, 0},   {"2024-02-29", true, 1709164800},
      {"2023-02-29", false, 0},         {"2030-13-01", false, 0},  {"2030-00-10", false, 0},
      {"2030-1-1", false, 0},           {"never", false, 0},       {"2030/01/01", false, 0},
  };
  for (const Case& c : cases) {
    int64_t seconds = -1;
    EXPECT_EQ(AdminCommandLine::parseDate(c.text, seconds), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(seconds, c.seconds) << c.text;
    }
  }
}

}  // namespace
}  // namespace vxa::test

namespace vxa::test {
namespace {

// An unknown login id used to cost two key derivations (making a dummy hash,
// then checking against it), a known one one: the answer time told which
// login ids exist. The cost is counted in PBKDF2 rounds, not timed, so that
// a busy machine cannot blur it.
TEST(AccountLogin, AnUnknownLoginCostsWhatAWrongPasswordCosts) {
  TempDir dir;
  ServerConfig config;
  config.passwordIterations = 20000;
  SiteStorage storage(config);
  std::string err;
  bool created = false;
  ASSERT_TRUE(storage.open(dir.file("data"), err)) << err;
  AccountChange change;
  change.password = "right";
  ASSERT_TRUE(storage.accounts().addOrUpdate("alice", change, 1700000000, created, err)) << err;
  auto rounds = [&](const std::string& login) {
    AccountRecord account;
    std::string message;
    const uint64_t before = PasswordHash::roundsRun();
    EXPECT_FALSE(storage.accounts().authenticate(login, "wrong", account, message));
    EXPECT_EQ(message, "Invalid Password");
    return PasswordHash::roundsRun() - before;
  };
  rounds("nobody");  // the first unknown login also makes the hash it checks against
  for (const char* login : {"nobody", "somebody", "alice", "nobody-else"}) {
    EXPECT_EQ(rounds(login), 20000u) << login;
  }
}

}  // namespace
}  // namespace vxa::test
