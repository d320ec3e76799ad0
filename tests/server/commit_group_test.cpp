// Group commit of the metadata: steps of several threads share one
// transaction, a step that fails leaves nothing and fails alone, and no
// thread hears "stored" before its transaction is committed. Uploads that
// finish together go through it; one that no longer fits the quota once
// the others in its transaction are counted is refused.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "server/commit_group.h"
#include "server/sqlite_node_store.h"
#include "service_fixture.h"

namespace vxa::test {
namespace {

using ::testing::HasSubstr;

// Holds the group's commit with a step of its own until release(): steps
// handed in meanwhile wait, and then go into one transaction together.
class HeldCommit {
 public:
  explicit HeldCommit(CommitGroup& group)
      : thread_([this, &group] {
          std::string err;
          group.run(
              [this](SqliteDb&, std::string&) {
                holding_ = true;
                waitFor([this] { return released_.load(); });
                return true;
              },
              err);
        }) {
    waitFor([this] { return holding_.load(); });
  }
  ~HeldCommit() { release(); }
  bool holding() const { return holding_; }
  void release() {
    released_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> holding_{false};
  std::atomic<bool> released_{false};
  std::thread thread_;
};

class CommitGroupSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(meta_.open(dir_.path() + "/meta.sqlite3", err)) << err;
    auto guard = meta_.lock();
    ASSERT_TRUE(meta_.db().exec("CREATE TABLE marks(k INTEGER PRIMARY KEY)"));
  }

  static CommitGroup::Step insert(int k) {
    return [k](SqliteDb& db, std::string& err) {
      auto st = db.prepare("INSERT INTO marks(k) VALUES(?)");
      if (st.bind(int64_t{k}).run()) return true;
      err = "cannot mark " + std::to_string(k);
      return false;
    };
  }

  // Read through a connection of its own: only committed rows are there.
  bool committed(int k) {
    SqliteDb reader;
    std::string err;
    if (!reader.open(dir_.path() + "/meta.sqlite3", err)) return false;
    auto st = reader.prepare("SELECT 1 FROM marks WHERE k = ?");
    st.bind(int64_t{k});
    return st.next();
  }

  // Runs the steps from threads of their own while a first step holds the
  // commit, so that all of them wait and then go into one transaction.
  // results[i] is step i's outcome.
  void runTogether(CommitGroup& group, const std::vector<CommitGroup::Step>& steps,
                   std::vector<int>& results, std::vector<std::string>& errors) {
    results.assign(steps.size(), -1);
    errors.assign(steps.size(), "");
    HeldCommit held(group);
    ASSERT_TRUE(held.holding());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      threads.emplace_back([&, i] {
        results[i] = group.run(steps[i], errors[i]) ? 1 : 0;
        // Acknowledged only once the transaction is committed.
        if (results[i] == 1 && !committed(static_cast<int>(i))) results[i] = 2;
      });
    }
    EXPECT_TRUE(waitFor([&] { return group.waiting() == steps.size(); }));
    held.release();
    for (auto& t : threads) t.join();
  }

  TempDir dir_;
  MetadataStore meta_;
};

TEST_F(CommitGroupSteps, StepsHandedInDuringACommitShareTheNextTransaction) {
  CommitGroup group(meta_, true);
  std::vector<int> results;
  std::vector<std::string> errors;
  runTogether(group, {insert(0), insert(1), insert(2), insert(3), insert(4)}, results, errors);
  EXPECT_EQ(results, std::vector<int>(5, 1));
  for (int k = 0; k < 5; ++k) EXPECT_TRUE(committed(k)) << k;
  // The holder's transaction, then one for the five.
  EXPECT_EQ(group.counts().transactions, 2);
  EXPECT_EQ(group.counts().steps, 6);
}

TEST_F(CommitGroupSteps, AFailingStepLeavesNothingAndTheOthersAreStored) {
  CommitGroup group(meta_, true);
  auto halfThenFail = [](SqliteDb& db, std::string& err) {
    db.prepare("INSERT INTO marks(k) VALUES(1)").run();
    err = "refused";
    return false;
  };
  std::vector<int> results;
  std::vector<std::string> errors;
  runTogether(group, {insert(0), halfThenFail, insert(2)}, results, errors);
  EXPECT_EQ(results, (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(errors[1], "refused");
  EXPECT_TRUE(committed(0));
  EXPECT_FALSE(committed(1));
  EXPECT_TRUE(committed(2));
}

// SQLite ends the whole transaction on some errors (a full disk): then no
// step of the batch is stored, and none runs on outside a transaction.
TEST_F(CommitGroupSteps, ATransactionEndedByAnErrorFailsTheWholeBatch) {
  CommitGroup group(meta_, true);
  auto endsTheTransaction = [](SqliteDb& db, std::string&) {
    db.exec("ROLLBACK");
    return true;
  };
  std::vector<int> results;
  std::vector<std::string> errors;
  runTogether(group, {insert(0), endsTheTransaction, insert(2)}, results, errors);
  EXPECT_EQ(results, (std::vector<int>{0, 0, 0}));
  EXPECT_THAT(errors[2], HasSubstr("Cannot store the change"));
  for (int k = 0; k < 3; ++k) EXPECT_FALSE(committed(k)) << k;
  // The group goes on working afterwards.
  std::string err;
  EXPECT_TRUE(group.run(insert(7), err)) << err;
  EXPECT_TRUE(committed(7));
}

TEST_F(CommitGroupSteps, UngroupedEveryStepCommitsAlone) {
  CommitGroup group(meta_, false);
  std::vector<std::thread> threads;
  std::atomic<int> stored{0};
  for (int k = 0; k < 6; ++k) {
    threads.emplace_back([&, k] {
      std::string err;
      if (group.run(insert(k), err) && committed(k)) ++stored;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(stored, 6);
  EXPECT_EQ(group.counts().transactions, 6);
}

class GroupedUploads : public ServiceFixture {};

TEST_F(GroupedUploads, UploadsCommittedTogetherAreCountedAgainstTheQuotaOneAfterAnother) {
  addAccount("alice", "secret", 1000);
  Login alice = login("alice", "secret");
  const int32_t top = topFolder(alice);
  std::vector<std::string> bodies;
  for (const char* name : {"a", "b", "c"}) {
    AnswerView a = call("publishFile", {S("teamroomFileName", name), I("parentFid", top), B("versionPublish", false)},
                        &alice);
    bodies.push_back(a.value("ticket") + std::string(400, name[0]));
  }
  // Every upload has all its bytes (each passed the quota check at its
  // start); then all three finish while another commit is under way.
  std::vector<std::unique_ptr<UploadReceiver>> receivers;
  for (const std::string& body : bodies) {
    receivers.push_back(service_->newUpload(body.size()));
    ASSERT_TRUE(receivers.back()->feed(body.data(), body.size()));
  }
  CommitGroup& group = storage_->sqliteNodes()->uploadCommits();
  HeldCommit held(group);
  ASSERT_TRUE(held.holding());
  std::vector<std::string> answers(bodies.size());
  std::vector<std::thread> uploads;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    uploads.emplace_back([&, i] { answers[i] = receivers[i]->finish(); });
  }
  EXPECT_TRUE(waitFor([&] { return group.waiting() == bodies.size(); }));
  held.release();
  for (auto& t : uploads) t.join();

  // Each fitted alone when it started; together only two do.
  int stored = 0, refused = 0;
  for (const std::string& answer : answers) {
    if (answer.rfind("EXCEPTION Quota exceeded: 400 bytes sent, 200 bytes available", 0) == 0) {
      ++refused;
    } else if (fidOf(answer) > 0) {
      ++stored;
    }
  }
  EXPECT_EQ(stored, 2);
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(call("getUserAccount", {}, &alice).value("quotaUsed"), "800");
  EXPECT_EQ(call("getChildNodes", {I("fid", top)}, &alice).arrayLength(), 2);
  // The refused upload's bytes are gone; the two stored ones remain.
  std::size_t blobs = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path() + "/blobs")) {
    blobs += e.is_regular_file() ? 1 : 0;
  }
  EXPECT_EQ(blobs, 2u);
  EXPECT_EQ(group.counts().transactions, 2);  // the holder's, then the three uploads'
}

}  // namespace
}  // namespace vxa::test
