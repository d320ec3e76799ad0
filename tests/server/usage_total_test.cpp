// The space an account uses is a running total kept beside the account;
// it must always equal the sum of the sizes of every version the account
// keeps, whatever changed, and a data folder from before the total was kept
// gets it at its first open.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "update/signature/update_signing_key.h"
#include "server/pg_connection.h"
#include "server/update_publisher.h"
#include "service_fixture.h"

namespace vxa::test {
namespace {

// Every test starts with two accounts of 1 << 20 = 1,048,576 bytes each, both logged in. Bob
// already holds one 77-byte file, so each later check also proves that alice's changes leave bob's
// total alone.
class UsageTotalFixture : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    addAccount("alice", "secret", 1 << 20);
    addAccount("bob", "secret", 1 << 20);
    alice_ = login("alice", "secret");
    bob_ = login("bob", "secret");
    top_ = topFolder(alice_);
    // bob's file must never count for alice, nor alice's for bob.
    ASSERT_GT(fidOf(publish(bob_, topFolder(bob_), "bob.txt", std::string(77, 'b'))), 0);
  }

  // Summed afresh from the versions, as the server used to on every call.
  int64_t summed(const std::string& login) {
    // This is the expected side of every comparison. On Postgres a fresh connection to
    // config_.databaseUrl runs the sum. If opening or the query fails, the EXPECT records the
    // error and -1 comes back, a value no real total equals, so the caller's comparison fails as
    // well.
    if (storeKind() == StoreKind::kPostgres) {
      PgConnection c;
      PgResult rows;
      std::string err;
      const bool ok = c.open(config_.databaseUrl, err) &&
                      c.run("SELECT COALESCE(SUM(v.size), 0) FROM versions v JOIN nodes n ON n.fid = v.fid "
                            "JOIN accounts a ON a.id = n.account_id WHERE a.login = $1",
                            {login}, rows, err);
      EXPECT_TRUE(ok) << err;
      return ok ? rows.integer(0, 0) : -1;
    }
    // On SQLite the query runs on the store's own metadata database, under its lock for as long as
    // the statement is used. COALESCE turns the sum for an account with no versions into 0 instead
    // of NULL.
    auto guard = storage_->meta().lock();
    auto st = storage_->meta().db().prepare(
        "SELECT COALESCE(SUM(v.size), 0) FROM versions v JOIN nodes n ON n.fid = v.fid "
        "JOIN accounts a ON a.id = n.account_id WHERE a.login = ?");
    st.bind(login);
    return st.next() ? st.integer(0) : -1;
  }

  // What getUserAccount answers (the running total).
  int64_t reported(const Login& as) {
    AnswerView a = call("getUserAccount", {}, &as);
    // Tying available and used to the quota makes the answer consistent in itself, not only equal
    // to the sum; a used figure that moved without available moving with it fails here.
    EXPECT_EQ(std::stoll(a.value("quotaAvailable")) + std::stoll(a.value("quotaUsed")), 1 << 20);
    return std::stoll(a.value("quotaUsed"));
  }

  // Alice is compared with both the fresh sum and the server's answer, and bob with his constant
  // 77. SCOPED_TRACE puts the step's name on any failure.
  void expectTotals(const std::string& step, int64_t alice) {
    SCOPED_TRACE(step);
    EXPECT_EQ(summed("alice"), alice);
    EXPECT_EQ(reported(alice_), alice);
    EXPECT_EQ(summed("bob"), 77);
    EXPECT_EQ(reported(bob_), 77);
  }

  // The child is looked up by name through the same getChildNodes call a client makes, so the fid
  // is the one the server holds now, even after a move or rename.
  int32_t fidNamed(int32_t parent, const std::string& name) {
    return std::atoi(call("getChildNodes", {I("fid", parent)}, &alice_).node(name)["fid"].c_str());
  }

  Login alice_, bob_;
  int32_t top_ = 0;
};

// The parameterised suite runs on every store kind; SqliteUsageTotal is a plain fixture because it
// edits the SQLite metadata file directly.
class UsageTotal : public StoreParameterised<UsageTotalFixture> {};
// What only the SQLite metadata of a data folder has: an older schema.
class SqliteUsageTotal : public UsageTotalFixture {};

VXA_ON_EVERY_STORE(UsageTotal);

TEST_P(UsageTotal, EqualsTheSumOfKeptVersionsAfterEveryKindOfChange) {
  struct Step {
    const char* what;
    std::function<void()> change;
    int64_t alice;  // bytes alice's versions take afterwards
  };
  // These are captured by reference: the nested-folder step fills them and later steps read them,
  // so the steps must keep this order.
  int32_t docs = 0, sub = 0;
  const std::vector<Step> steps = {
      {"a new file", [&] { publish(alice_, top_, "a.txt", std::string(100, 'a')); }, 100},
      {"a new version", [&] { publishVersion(alice_, fidNamed(top_, "a.txt"), std::string(250, 'A')); }, 350},
      {"the same content as a new version",
       [&] { publishVersion(alice_, fidNamed(top_, "a.txt"), std::string(250, 'A')); }, 350},
      {"the same content as a new file of the same name",
       [&] { publish(alice_, top_, "a.txt", std::string(250, 'A')); }, 350},
      {"files in nested folders",
       [&] {
         docs = createFolder(alice_, top_, "docs");
         sub = createFolder(alice_, docs, "sub");
         publish(alice_, sub, "b.bin", std::string(1000, 'b'));
         publish(alice_, docs, "c.txt", std::string(10, 'c'));
       },
       1360},
      {"a move and a rename",
       [&] {
         call("moveFid", {I("fid", fidNamed(sub, "b.bin")), I("newParentFid", top_)}, &alice_);
         call("setFidProperties", {I("fid", fidNamed(docs, "c.txt")), S("name", "d.txt")}, &alice_);
       },
       1360},
      {"an upload over the quota", [&] { publish(alice_, top_, "big", std::string((1 << 20) - 1000, 'x')); },
       1360},
      {"a new file whose name is taken by other content",
       [&] { publish(alice_, top_, "a.txt", "other"); }, 1360},
      {"an upload cut short",
       [&] {
         AnswerView a = call("publishFile",
                             {S("teamroomFileName", "cut"), I("parentFid", top_), B("versionPublish", false)},
                             &alice_);
         // The upload announces 32 + 500 = 532 bytes but receives only the ticket and 100 bytes
         // before finish, so it ends short and none of it may count.
         auto upload = service_->newUpload(32 + 500);
         const std::string part = a.value("ticket") + std::string(100, 'p');
         upload->feed(part.data(), part.size());
         upload->finish();
       },
       1360},
      {"a file with two versions deleted", [&] { call("deleteFile", {I("fid", fidNamed(top_, "a.txt"))}, &alice_); },
       1010},
      {"a folder deleted with everything below it", [&] { call("deleteFolder", {I("fid", docs)}, &alice_); },
       1000},
      {"the last file deleted", [&] { call("deleteFile", {I("fid", fidNamed(top_, "b.bin"))}, &alice_); }, 0},
  };
  expectTotals("at the start", 0);
  for (const Step& step : steps) {
    step.change();
    expectTotals(step.what, step.alice);
  }
}

// The update account gets its files from UpdatePublisher writing to storage directly, not through
// calls, and its total must still follow. The second release replaces vxa with 500 bytes and drops
// lib/old.so, which the report counts as one removed item.
TEST_P(UsageTotal, FollowsTheUpdatePublisherReplacingAndRemovingFiles) {
  TempDir other;
  const std::string release = other.file("release");
  ASSERT_TRUE(writeFile(release + "/vxa", std::string(300, 'v')));
  ASSERT_TRUE(writeFile(release + "/lib/old.so", std::string(40, 'o')));
  UpdateSigningKey key;
  std::string err;
  ASSERT_TRUE(UpdateSigningKey::generate(key, err)) << err;
  UpdatePublishReport report;
  ASSERT_TRUE(UpdatePublisher(*storage_, *now_).publish(release, "4.1", key, report, err)) << err;
  const Login orchid = login(kUpdateLogin, kUpdatePassword);
  const int64_t first = summed(kUpdateLogin);
  EXPECT_GE(first, 340);  // the two files and the signature file
  EXPECT_EQ(std::stoll(call("getUserAccount", {}, &orchid).value("quotaUsed")), first);

  ASSERT_TRUE(writeFile(release + "/vxa", std::string(500, 'w')));
  std::filesystem::remove_all(release + "/lib");
  ASSERT_TRUE(UpdatePublisher(*storage_, *now_).publish(release, "4.2", key, report, err)) << err;
  EXPECT_EQ(report.itemsRemoved, 1);
  EXPECT_EQ(std::stoll(call("getUserAccount", {}, &orchid).value("quotaUsed")), summed(kUpdateLogin));
  // With the update account's files in place, alice still reads 0 and bob 77, so none of those
  // files landed in another account's total.
  expectTotals("beside the update account", 0);
}

// A data folder from before the total was kept: no column, no triggers.
TEST_F(SqliteUsageTotal, AnOlderDataFolderGetsTheTotalAtItsFirstOpen) {
  // This leaves alice 100 + 20 = 120 bytes in kept versions. It also adds a 5-byte file and
  // deletes it, so the total rebuilt at open must not include it.
  const int32_t fid = fidOf(publish(alice_, top_, "a.txt", std::string(100, 'a')));
  publishVersion(alice_, fid, std::string(20, 'b'));
  const int32_t gone = fidOf(publish(alice_, top_, "gone.txt", std::string(5, 'g')));
  call("deleteFile", {I("fid", gone)}, &alice_);
  // The store is closed first so the raw database can be altered without it open.
  storage_.reset();
  {
    SqliteDb db;
    std::string err;
    ASSERT_TRUE(db.open(dir_.path() + "/meta.sqlite3", err)) << err;
    // Dropping the five triggers and the used_bytes column gives the schema of an older data
    // folder. reopen() must then compute 120 from the versions alone.
    ASSERT_TRUE(db.exec("DROP TRIGGER usage_version_added; DROP TRIGGER usage_version_removed;"
                        "DROP TRIGGER usage_version_changed; DROP TRIGGER usage_node_removed;"
                        "DROP TRIGGER usage_node_changed_account;"
                        "ALTER TABLE accounts DROP COLUMN used_bytes;",
                        &err))
        << err;
  }
  reopen();
  expectTotals("after the first open", 120);
  publish(alice_, top_, "new.txt", std::string(3, 'n'));
  call("deleteFile", {I("fid", fid)}, &alice_);
  // Adding 3 bytes and deleting a.txt's 120 leaves 3, which shows the total is kept again after
  // the upgrade.
  expectTotals("after changes made since", 3);
  reopen();
  // A second open of the now current schema must leave the total at 3.
  expectTotals("after a second open", 3);
}

}  // namespace
}  // namespace vxa::test
