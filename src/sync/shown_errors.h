#pragma once
// The error dialogs shown in the current sync cycle: several steps of one
// cycle (the server pass, the sending, each with its own login) can meet the
// same error, and the user sees it once per cycle.

#include <mutex>
#include <set>
#include <string>

namespace vxa {

class ShownErrors {
 public:
  // True the first time text comes in this cycle: show it then.
  bool firstThisCycle(const std::string& text);
  // A new cycle begins: every error may show once more.
  void newCycle();

 private:
  std::mutex mutex_;
  std::set<std::string> shown_;
};

}  // namespace vxa
