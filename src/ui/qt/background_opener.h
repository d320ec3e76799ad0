#pragma once
// Opens a link target without holding the interface: the opener (which may
// wait up to seconds for the desktop's verdict) runs on a thread of its own,
// and its result comes back to `receiver`'s thread. When the receiver is gone
// by then, the result is dropped.

#include <QObject>
#include <functional>
#include <string>

namespace vxa {

void openInBackground(QObject* receiver, std::function<int(const std::string& url)> opener, std::string url,
                      std::function<void(int result)> done);

}  // namespace vxa
