#pragma once
// One animated icon state of the tray: its frames in display order (the
// first element is the first frame), the time of one full cycle through all
// frames, and whether a stopped animation first runs on until it has shown
// the first frame again.

#include <chrono>
#include <deque>
#include <memory>

#include "ui/icon_image.h"

namespace vxa {

struct IconSequence {
  std::deque<std::unique_ptr<IconImage>> frames;  // never empty once registered
  std::chrono::milliseconds period{500};
  bool finishCycle = true;

  size_t frameCount() const { return frames.size(); }
};

}  // namespace vxa
