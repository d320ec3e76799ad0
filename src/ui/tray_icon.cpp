/*
 * Keeps a tray icon's images and animation sequences and forwards what should be shown to an
 * IconSink, adding the icon on first use and changing it afterwards. controlMutex_ guards the
 * lists and the animation thread. recordMutex_ guards record_, added_ and every sink call, and
 * where both are held, control is taken first. The animation thread takes only recordMutex_, so
 * stopping it can join while controlMutex_ is held.
 */
#include "ui/tray_icon.h"

#include <system_error>

#include "ui/tray_tool_tip.h"

namespace vxa {

TrayIcon::TrayIcon(IconSink& sink, ClockFactory clocks) : sink_(sink), clocks_(std::move(clocks)) {
  if (!clocks_) clocks_ = makeSteadyIconFrameClock;
}

TrayIcon::~TrayIcon() {
  {
    std::lock_guard control(controlMutex_);
    stopAnimationLocked();
  }
  std::lock_guard record(recordMutex_);
  if (added_) sink_.deleteIcon();
  added_ = false;
}

int TrayIcon::addIcon(std::unique_ptr<IconImage> icon) {
  std::lock_guard control(controlMutex_);
  icons_.push_back(std::move(icon));
  // The returned id is the image's index, and the shown code never removes an image.
  return static_cast<int>(icons_.size()) - 1;
}

int TrayIcon::addSequence(std::vector<std::unique_ptr<IconImage>> frames,
                          std::chrono::milliseconds period, bool finishCycle) {
  // An empty sequence is refused with -1, so every stored sequence has the first frame that
  // startSequence uses.
  if (frames.empty()) return -1;
  auto sequence = std::make_unique<IconSequence>();
  for (auto& frame : frames) sequence->frames.push_back(std::move(frame));
  sequence->period = period;
  sequence->finishCycle = finishCycle;
  std::lock_guard control(controlMutex_);
  // Sequences are held by pointer, so the reference an animation thread keeps stays valid when
  // later additions grow the vector.
  sequences_.push_back(std::move(sequence));
  return static_cast<int>(sequences_.size()) - 1;
}

std::chrono::milliseconds TrayIcon::frameInterval(std::chrono::milliseconds period, size_t frames) {
  // The period is split evenly with integer division: 1000 ms over 3 frames gives 333 ms.
  if (frames == 0) return period;
  return std::chrono::milliseconds(period.count() / static_cast<long long>(frames));
}

void TrayIcon::addOnFirstUse(const IconImage* icon) {
  std::lock_guard record(recordMutex_);
  if (added_) return;
  record_.icon = icon;
  sink_.addIcon(record_);
  added_ = true;
}

void TrayIcon::showIcon(int iconId) {
  std::lock_guard control(controlMutex_);
  if (iconId < 0 || iconId >= static_cast<int>(icons_.size())) return;
  stopAnimationLocked();
  const IconImage* icon = icons_[iconId].get();
  std::lock_guard record(recordMutex_);
  record_.icon = icon;
  if (added_) {
    sink_.changeIcon(icon);
  } else {
    sink_.addIcon(record_);
    added_ = true;
  }
}

void TrayIcon::startSequence(int sequenceId) {
  std::lock_guard control(controlMutex_);
  if (sequenceId < 0 || sequenceId >= static_cast<int>(sequences_.size())) return;
  const IconSequence& sequence = *sequences_[sequenceId];
  // The first frame is shown only if nothing was shown yet; then any running animation is
  // replaced.
  addOnFirstUse(sequence.frames.front().get());
  stopAnimationLocked();
  stopAnimationEvent_.reset();
  try {
    animation_ = std::thread(&TrayIcon::animate, this, std::cref(sequence));
  } catch (const std::system_error&) {
    return;  // no animation: the icon stays as it is
  }
  // Waiting until the thread reports that it runs lets a stop right after this call reach it.
  animationRunning_.wait();
}

void TrayIcon::stopAnimation() {
  std::lock_guard control(controlMutex_);
  stopAnimationLocked();
}

void TrayIcon::stopAnimationLocked() {
  if (!animation_.joinable()) return;
  if (animationRunning_.isSet()) stopAnimationEvent_.set();
  animation_.join();  // the thread resets animationRunning_ as it ends
}

void TrayIcon::animate(const IconSequence& sequence) {
  std::unique_ptr<IconFrameClock> clock = clocks_();
  clock->start(frameInterval(sequence.period, sequence.frameCount()));
  size_t index = 0;
  bool stopRequested = false;
  animationRunning_.set();
  for (;;) {
    if (!clock->waitTickOrStop(stopAnimationEvent_)) {
      stopRequested = true;
      continue;
    }
    showFrame(sequence.frames[index].get());
    // After a stop, the frame just shown ends the loop. With finishCycle it goes on until frame 0
    // is shown, so with 4 frames and a stop after frame 2, frames 3 and 0 follow.
    if (stopRequested && (!sequence.finishCycle || index == 0)) break;
    index = (index + 1) % sequence.frameCount();
  }
  animationRunning_.reset();
}

void TrayIcon::showFrame(const IconImage* frame) {
  std::lock_guard record(recordMutex_);
  record_.icon = frame;
  if (added_) sink_.changeIcon(frame);
}

void TrayIcon::setToolTip(const std::string& text) {
  std::lock_guard record(recordMutex_);
  record_.toolTip = trayToolTipText(text);
  if (added_) sink_.changeToolTip(record_.toolTip);
}

void TrayIcon::showProgress(int percent) {
  std::lock_guard record(recordMutex_);
  // The progress text is derived from the stored tool-tip but not stored, so the next setToolTip
  // replaces it.
  if (added_) sink_.changeToolTip(trayProgressText(record_.toolTip, percent));
}

std::string TrayIcon::toolTip() const {
  std::lock_guard record(recordMutex_);
  return record_.toolTip;
}

}  // namespace vxa
