#pragma once
// Group commit of the metadata: steps handed in by several threads at once
// share one write transaction, and so one sync of the database to disk.
//
// A thread that hands in a step while no commit is under way runs it at
// once, in a transaction of its own. Steps handed in while a commit is
// under way wait for it to end; then one of their threads runs them all in
// one transaction, each inside a savepoint of its own (a step that fails
// leaves nothing behind and fails alone), and commits. run() returns only
// once the transaction that held its step is committed and synced, so a
// caller never reports as stored what a crash could still take back.
// No step waits on purpose for others: a lone step commits as soon as it can.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "server/metadata_store.h"

namespace vxa {

class CommitGroup {
 public:
  // The step's changes, made on db inside the shared transaction; false
  // with err set undoes them.
  using Step = std::function<bool(SqliteDb& db, std::string& err)>;

  // grouped false: every step commits alone (one transaction each).
  CommitGroup(MetadataStore& meta, bool grouped) : meta_(meta), grouped_(grouped) {}

  // Runs step and commits it; true once it is durable.
  bool run(const Step& step, std::string& err);

  // Transactions committed and the steps they held (for measurements).
  struct Counts {
    long transactions = 0;
    long steps = 0;
  };
  Counts counts();
  // Steps handed in that wait for the commit under way.
  std::size_t waiting();

 private:
  struct Waiter {
    const Step* step = nullptr;
    bool ok = false;
    bool done = false;
    std::string err;
  };
  // Runs the steps in one transaction under the metadata lock.
  void commitAll(const std::vector<Waiter*>& batch);

  MetadataStore& meta_;
  const bool grouped_;
  std::mutex mutex_;
  std::condition_variable finished_;
  std::vector<Waiter*> waiting_;  // handed in, not yet taken into a commit
  bool committing_ = false;
  Counts counts_;
};

}  // namespace vxa
