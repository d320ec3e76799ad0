/*
 * Runs functions on the thread the executor lives on. call queues a lambda and blocks on a
 * condition variable until the lambda marks the shared Job Done, or until close leaves a still
 * Pending job Dropped. The lambda claims the job by moving it from Pending to Running under the
 * mutex, so a job either runs in full or never starts.
 */
#include "ui/qt/gui_executor.h"

#include <QCoreApplication>
#include <QThread>

namespace vxa {

// The state of one call from another thread, shared by the caller and the
// queued work; guarded by the executor's mutex.
struct GuiExecutor::Job {
  enum class State { Pending, Running, Done, Dropped };
  State state = State::Pending;
};

GuiExecutor::GuiExecutor() = default;

bool GuiExecutor::onGuiThread() const { return QThread::currentThread() == thread(); }

bool GuiExecutor::isClosed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

bool GuiExecutor::call(const std::function<void()>& fn) {
  // Queuing here would wait for the event loop of the very thread that is waiting, so the work
  // runs directly.
  if (onGuiThread()) {
    if (isClosed()) return false;
    fn();
    return true;
  }
  auto job = std::make_shared<Job>();
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
  }
  QMetaObject::invokeMethod(
      this,
      [this, job, &fn] {
        {
          std::lock_guard lock(mutex_);
          if (job->state != Job::State::Pending) return;  // the caller has gone
          job->state = Job::State::Running;
        }
        fn();
        std::lock_guard lock(mutex_);
        job->state = Job::State::Done;
        changed_.notify_all();
      },
      Qt::QueuedConnection);

  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] {
    if (closed_ && job->state == Job::State::Pending) job->state = Job::State::Dropped;
    return job->state == Job::State::Done || job->state == Job::State::Dropped;
  });
  return job->state == Job::State::Done;
}

void GuiExecutor::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
  }
  QMetaObject::invokeMethod(
      this,
      [this, fn = std::move(fn)] {
        if (!isClosed()) fn();
      },
      Qt::QueuedConnection);
}

void GuiExecutor::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

}  // namespace vxa
