#pragma once
// A small pool of PostgreSQL connections shared by a server's threads, and
// the transactions run on them. A write transaction runs at serialisable
// isolation: when PostgreSQL cancels it as a serialisation failure or a
// deadlock (another process or thread changed what it read), it is rolled
// back and run again from the start, a bounded number of times.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/pg_connection.h"

namespace vxa {

class PgPool {
 public:
  // The work of one transaction on c; false with err set rolls it back.
  using Work = std::function<bool(PgConnection& c, std::string& err)>;

  // Opens the first connection, so that a wrong URL is told at once; the
  // others are opened as they are needed, at most size in all.
  bool open(const std::string& url, std::size_t size, std::string& err);

  // Runs work in a serialisable transaction, again after a serialisation
  // failure or deadlock; true once committed.
  bool transact(const Work& work, std::string& err) { return transact(work, true, err); }
  // The same at read-committed isolation, for work that takes an advisory
  // lock first and reads only after it: each statement then sees what the
  // lock's previous holder committed (a serialisable transaction would read
  // the snapshot of its first statement, taken before the lock).
  bool transactAfterLock(const Work& work, std::string& err) { return transact(work, false, err); }
  // Runs work on a connection outside any explicit transaction (each
  // statement commits alone); for reads and single-statement changes.
  bool direct(const Work& work, std::string& err);

  // Transactions run again after a serialisation failure (measurements).
  long retries();

 private:
  class Lease;
  bool transact(const Work& work, bool serialisable, std::string& err);
  std::unique_ptr<PgConnection> acquire(std::string& err);
  void release(std::unique_ptr<PgConnection> c);

  std::string url_;
  std::size_t size_ = 0;
  std::size_t opened_ = 0;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<PgConnection>> idle_;
  long retries_ = 0;
};

}  // namespace vxa
