// The statement cache of the SQLite layer that vxa-server shares with the
// journal: a hot statement is compiled once per connection, and a statement
// taken again from the cache behaves as a freshly compiled one.

#include <gtest/gtest.h>

#include <string>

#include "journal/sqlite_db.h"
#include "support/test_files.h"

namespace vxa::test {
namespace {

// Statements the connection holds, idle or in use.
int statementsOf(SqliteDb& db) {
  int count = 0;
  for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle(), nullptr); s != nullptr;
       s = sqlite3_next_stmt(db.handle(), s)) {
    ++count;
  }
  return count;
}

class StatementCache : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(db_.open(dir_.path() + "/cache.sqlite3", err)) << err;
    ASSERT_TRUE(db_.exec("CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT);"
                         "INSERT INTO t VALUES(1, 'one'), (2, 'two'), (3, 'three');"));
  }

  TempDir dir_;
  SqliteDb db_;
};

TEST_F(StatementCache, AHotStatementIsCompiledOnceAndAnswersEachBinding) {
  const int before = statementsOf(db_);
  const char* names[] = {"one", "two", "three"};
  for (int round = 0; round < 50; ++round) {
    auto st = db_.prepare("SELECT v FROM t WHERE k = ?");
    st.bind(int64_t{round % 3 + 1});
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.text(0), names[round % 3]);
  }
  EXPECT_EQ(statementsOf(db_), before + 1);
}

TEST_F(StatementCache, TheSameTextInUseTwiceGivesTwoIndependentCursors) {
  auto outer = db_.prepare("SELECT k FROM t ORDER BY k");
  std::string pairs;
  while (outer.next()) {
    auto inner = db_.prepare("SELECT k FROM t ORDER BY k");
    while (inner.next()) pairs += std::to_string(outer.integer(0)) + std::to_string(inner.integer(0)) + " ";
  }
  EXPECT_FALSE(outer.failed());
  EXPECT_EQ(pairs, "11 12 13 21 22 23 31 32 33 ");
}

TEST_F(StatementCache, AReusedStatementKeepsNoBindingOfItsLastUse) {
  {
    auto first = db_.prepare("SELECT ?1, ?2");
    first.bind(int64_t{7}).bind("seven");
    ASSERT_TRUE(first.next());
    EXPECT_EQ(first.text(1), "seven");
  }
  auto second = db_.prepare("SELECT ?1, ?2");
  second.bind(int64_t{8});
  ASSERT_TRUE(second.next());
  EXPECT_EQ(second.integer(0), 8);
  EXPECT_TRUE(second.isNull(1));
}

// A statement left before its last row must not hold its read open in the
// cache: the connection would go on seeing the database as it was then.
TEST_F(StatementCache, AStatementLeftMidRowsEndsItsReadWhenItGoesBack) {
  {
    auto partly = db_.prepare("SELECT k FROM t ORDER BY k");
    ASSERT_TRUE(partly.next());
  }
  SqliteDb other;
  std::string err;
  ASSERT_TRUE(other.open(dir_.path() + "/cache.sqlite3", err)) << err;
  ASSERT_TRUE(other.exec("INSERT INTO t VALUES(4, 'four')"));
  auto count = db_.prepare("SELECT COUNT(*) FROM t");
  ASSERT_TRUE(count.next());
  EXPECT_EQ(count.integer(0), 4);
  // No transaction of this connection is left open either.
  EXPECT_NE(sqlite3_get_autocommit(db_.handle()), 0);
}

TEST_F(StatementCache, ACachedStatementFollowsAChangedTable) {
  {
    auto st = db_.prepare("SELECT * FROM t WHERE k = 1");
    ASSERT_TRUE(st.next());
  }
  ASSERT_TRUE(db_.exec("ALTER TABLE t ADD COLUMN extra TEXT NOT NULL DEFAULT 'x'"));
  auto st = db_.prepare("SELECT * FROM t WHERE k = 1");
  ASSERT_TRUE(st.next());
  EXPECT_EQ(st.text(2), "x");
}

TEST_F(StatementCache, ATextThatDoesNotCompileFailsEveryTime) {
  for (int round = 0; round < 2; ++round) {
    auto st = db_.prepare("SELEC nothing");
    EXPECT_TRUE(st.failed());
    EXPECT_FALSE(st.next());
    EXPECT_FALSE(st.run());
  }
}

}  // namespace
}  // namespace vxa::test
