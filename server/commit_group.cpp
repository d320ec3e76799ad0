#include "server/commit_group.h"

#include <exception>

namespace vxa {

bool CommitGroup::run(const Step& step, std::string& err) {
  Waiter self;
  self.step = &step;
  if (!grouped_) {
    commitAll({&self});
  } else {
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_.push_back(&self);
    finished_.wait(lock, [&] { return self.done || !committing_; });
    if (!self.done) {
      // No commit under way: this thread commits every step waiting now.
      committing_ = true;
      std::vector<Waiter*> batch;
      batch.swap(waiting_);
      lock.unlock();
      commitAll(batch);
      lock.lock();
      for (Waiter* w : batch) w->done = true;
      committing_ = false;
      finished_.notify_all();
    }
  }
  err = self.err;
  return self.ok;
}

void CommitGroup::commitAll(const std::vector<Waiter*>& batch) {
  auto guard = meta_.lock();
  SqliteDb& db = meta_.db();
  auto failAll = [&](const std::string& why) {
    for (Waiter* w : batch) {
      if (w->ok || w->err.empty()) w->err = why;
      w->ok = false;
    }
  };
  SqliteTransaction tx(db);
  if (!tx.begun()) {
    failAll("Database busy: " + db.lastError());
    return;
  }
  bool any = false;
  for (Waiter* w : batch) {
    if (!db.prepare("SAVEPOINT step").run()) {
      w->err = "Cannot store the change: " + db.lastError();
      continue;
    }
    try {
      w->ok = (*w->step)(db, w->err);
    } catch (const std::exception& e) {
      // Only resource exhaustion gets here; the other steps go on.
      w->ok = false;
      w->err = std::string("Internal server error: ") + e.what();
    }
    // Some errors (a full disk) roll the whole transaction back: nothing of
    // this batch is then stored, and no later step may run outside it.
    if (!db.inTransaction()) {
      failAll("Cannot store the change: " + db.lastError());
      return;
    }
    if (!w->ok) db.prepare("ROLLBACK TO step").run();
    db.prepare("RELEASE step").run();
    any = any || w->ok;
  }
  if (!any) return;  // nothing to store: the transaction rolls back
  if (!tx.commit()) {
    failAll("Cannot store the change: " + db.lastError());
    return;
  }
  std::lock_guard<std::mutex> count(mutex_);
  ++counts_.transactions;
  counts_.steps += static_cast<long>(batch.size());
}

CommitGroup::Counts CommitGroup::counts() {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_;
}

std::size_t CommitGroup::waiting() {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_.size();
}

}  // namespace vxa
