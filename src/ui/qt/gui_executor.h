#pragma once
// Runs work on the GUI thread for other threads. A call from the GUI thread
// runs at once; a call from another thread is queued to the GUI thread's
// event loop and the caller waits for it to finish. Once the event loop has
// ended (close), queued work that has not started is dropped and every
// waiting or later call returns at once without running it, so the engine
// thread never hangs on a user interface that is gone.

#include <QObject>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace vxa {

class GuiExecutor : public QObject {
  Q_OBJECT

 public:
  // Construct on the GUI thread.
  GuiExecutor();

  bool onGuiThread() const;
  // Runs fn on the GUI thread and waits for it. False when it was not run
  // (the executor is closed).
  bool call(const std::function<void()>& fn);
  // Runs fn on the GUI thread later; the caller does not wait.
  void post(std::function<void()> fn);
  // Ends the service: pending work is dropped, waiting callers return.
  void close();
  bool isClosed() const;

 private:
  struct Job;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;  // guarded by mutex_
};

}  // namespace vxa
