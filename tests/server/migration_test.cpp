// A data folder with SQLite metadata copied into PostgreSQL by
// "vxa-server migrate": every account, node, version and blob reference is
// the same afterwards, and clients log in and download through servers on
// the copy with the same data folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "server/admin_command_line.h"
#include "service_fixture.h"

namespace vxa::test {
namespace {

using ::testing::HasSubstr;

// Everything the stores tell of one account: its record, and every node as
// a machine sees it, with the blob and size of each of its versions.
std::string describe(SiteStorage& storage, const std::string& login, const std::string& machine) {
  std::ostringstream out;
  AccountRecord a;
  if (!storage.accounts().findByLogin(login, a)) return "no account " + login;
  out << a.id << " " << a.login << " " << a.quota << " " << a.expires.value_or(-1) << " "
      << a.firstName << " " << a.lastName << " " << a.email << " " << a.created << " " << a.used
      << "\n";
  std::vector<NodeRecord> nodes;
  std::string err;
  if (!storage.nodes().descendants(a.id, 0, machine, 1700000000, nodes, err)) return err;
  for (const NodeRecord& n : nodes) {
    out << n.fid << " " << n.parentFid << " " << n.name << " " << n.nodeType << " "
        << n.description << " " << n.created << " " << n.version << " " << n.size << " "
        << n.contentHash << " " << n.publisher << " " << n.locked << " " << n.lockMachine << " "
        << n.heldVersion << " " << n.upToDate << "\n";
    for (int32_t v = 1; v <= n.version; ++v) {
      std::string blob;
      int64_t size = 0;
      int32_t resolved = 0;
      if (storage.nodes().resolveVersion(a.id, n.fid, v, blob, size, resolved, err)) {
        out << "  v" << resolved << " " << blob << " " << size << "\n";
      }
    }
  }
  return out.str();
}

class Migration : public ServiceFixture {
 protected:
  std::string migrate(const std::string& url, int expectCode = 0) {
    std::ostringstream out, err;
    AdminCommandLine admin(out, err);
    EXPECT_EQ(admin.run({"migrate", "--from", dir_.path(), "--to", url}, {}), expectCode) << err.str();
    return out.str() + err.str();
  }
};

TEST_F(Migration, CopiesEverythingAndClientsCarryOnThroughTheCopy) {
  addAccount("alice", "secret", 1 << 20, 1900000000);
  addAccount("Bob", "other");
  Login desktop = login("alice", "secret");
  Login laptop = login("alice", "secret");
  Login bob = login("Bob", "other");
  const int32_t docs = createFolder(desktop, topFolder(desktop), "docs");
  const int32_t fid = fidOf(publish(desktop, docs, "a.txt", "first"));
  ASSERT_GT(fidOf(publishVersion(desktop, fid, "second")), 0);
  ASSERT_EQ(retrieve(laptop, fid, 1), "first");  // the laptop holds version 1
  ASSERT_GT(fidOf(publish(laptop, topFolder(laptop), "caf\xC3\xA9.txt", "utf-8 name")), 0);
  ASSERT_GT(fidOf(publish(bob, topFolder(bob), "b.txt", "bob's")), 0);
  ASSERT_EQ(call("lockFile", {I("fid", fid), I("version", 0), B("shouldLock", true)}, &desktop).message(), "");
  std::unordered_set<std::string> blobsBefore;
  ASSERT_TRUE(storage_->nodes().allBlobs(blobsBefore));
  const std::string key = service_->handleKeyRequest(keyRequestText());
  std::map<std::string, std::string> before;
  for (const Login* as : {&desktop, &laptop}) before[as->machine] = describe(*storage_, "alice", as->machine);
  before["bob"] = describe(*storage_, "Bob", bob.machine);
  service_.reset();
  storage_.reset();

  std::string err;
  ASSERT_TRUE(pg_.create(err)) << err;
  EXPECT_THAT(migrate(pg_.url()), HasSubstr("copied 2 accounts, 6 files and folders and 4 versions"));

  config_.databaseUrl = pg_.url();
  reopen();
  for (const Login* as : {&desktop, &laptop}) {
    EXPECT_EQ(describe(*storage_, "alice", as->machine), before[as->machine]);
  }
  EXPECT_EQ(describe(*storage_, "Bob", bob.machine), before["bob"]);
  std::unordered_set<std::string> blobsAfter;
  ASSERT_TRUE(storage_->nodes().allBlobs(blobsAfter));
  EXPECT_EQ(blobsAfter, blobsBefore);
  // The same key, the same sessions, the same passwords and files.
  EXPECT_EQ(service_->handleKeyRequest(keyRequestText()), key);
  EXPECT_EQ(retrieve(laptop, fid), "second");
  Login again = login("alice", "secret", laptop.machine);
  EXPECT_EQ(retrieve(again, fid, 1), "first");
  // New nodes and accounts continue after the copied identifiers.
  EXPECT_GT(createFolder(again, topFolder(again), "new"), fid);
  addAccount("carol", "third");
  AccountRecord carol, bobRecord;
  ASSERT_TRUE(storage_->accounts().findByLogin("carol", carol));
  ASSERT_TRUE(storage_->accounts().findByLogin("bob", bobRecord));
  EXPECT_GT(carol.id, bobRecord.id);
}

TEST_F(Migration, RefusesADatabaseThatHoldsAccountsAndLeavesItAsItWas) {
  addAccount("alice", "secret");
  service_.reset();
  storage_.reset();
  std::string err;
  ASSERT_TRUE(pg_.create(err)) << err;
  EXPECT_THAT(migrate(pg_.url()), HasSubstr("copied 1 accounts"));
  EXPECT_THAT(migrate(pg_.url(), 1), HasSubstr("already holds accounts"));
  EXPECT_THAT(migrate("/var/lib/elsewhere", 2), HasSubstr("--to needs a postgresql:// URL"));
  config_.databaseUrl = pg_.url();
  reopen();
  Login alice = login("alice", "secret");
  EXPECT_EQ(alice.session.size(), 32u);
}

}  // namespace
}  // namespace vxa::test
