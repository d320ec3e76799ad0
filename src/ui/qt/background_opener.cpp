/*
 * Runs the opener on a detached thread and posts the result back to the receiver's thread as a
 * queued call. A QPointer tracks the receiver and is checked before posting and again when the
 * call runs, because the receiver may be deleted in between.
 */
#include "ui/qt/background_opener.h"

#include <QMetaObject>
#include <QPointer>
#include <thread>

namespace vxa {

void openInBackground(QObject* receiver, std::function<int(const std::string& url)> opener, std::string url,
                      std::function<void(int result)> done) {
  QPointer<QObject> guard(receiver);
  // Detached: the opener cannot be interrupted, and nothing waits for it.
  std::thread([guard, opener = std::move(opener), url = std::move(url), done = std::move(done)] {
    const int result = opener ? opener(url) : 0;
    if (!done) return;
    QObject* target = guard.data();
    if (!target) return;
    QMetaObject::invokeMethod(
        target,
        [guard, done, result] {
          if (guard) done(result);
        },
        Qt::QueuedConnection);
  }).detach();
}

}  // namespace vxa
