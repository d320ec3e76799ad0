#pragma once
// The engine's icon in the notification area: single icons, animated icon
// sequences and the tool-tip, shown through an IconSink.
//
// At most one animation runs at a time. Starting a sequence or showing a
// single icon first stops the running animation and waits for its thread to
// end; a stopped animation with the finish-cycle flag runs on until it has
// shown its first frame again, so the icon always comes to rest on the first
// frame before the next state is shown.
//
// Threads: every operation may be called from any thread (the engine thread,
// the change watcher thread, transfer progress reports). The animation
// thread only ever changes the icon. The icon appears in the notification
// area with the first showIcon or startSequence and leaves it when the
// TrayIcon is destroyed.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "ui/icon_frame_clock.h"
#include "ui/icon_image.h"
#include "ui/icon_sequence.h"
#include "ui/icon_sink.h"

namespace vxa {

class TrayIcon {
 public:
  using ClockFactory = std::function<std::unique_ptr<IconFrameClock>()>;

  // The sink must outlive the TrayIcon. Each started animation takes a new
  // clock from clocks (default: the steady clock).
  explicit TrayIcon(IconSink& sink, ClockFactory clocks = makeSteadyIconFrameClock);
  // Stops the animation, removes the icon from the notification area and
  // destroys every icon held.
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Registers a single icon (ownership passes) and returns its id.
  int addIcon(std::unique_ptr<IconImage> icon);
  // Registers a sequence of frames and returns its id, or -1 when it has no
  // frames.
  int addSequence(std::vector<std::unique_ptr<IconImage>> frames, std::chrono::milliseconds period,
                  bool finishCycle);

  // Stops any animation and shows the single icon. Unknown ids are ignored.
  void showIcon(int iconId);
  // Stops any animation and starts the sequence's animation thread; returns
  // once the thread runs (or at once when it could not be started).
  void startSequence(int sequenceId);
  // Stops the running animation, if any, and waits until its thread has ended.
  void stopAnimation();

  // Stores the first 63 characters as the tool-tip and shows it.
  void setToolTip(const std::string& text);
  // Shows "%.58s <percent>%" of the stored tool-tip without storing it.
  void showProgress(int percent);
  std::string toolTip() const;

  // One frame of a sequence lasts period / frames (whole milliseconds).
  static std::chrono::milliseconds frameInterval(std::chrono::milliseconds period, size_t frames);

 private:
  void stopAnimationLocked();
  void animate(const IconSequence& sequence);
  void showFrame(const IconImage* frame);
  void addOnFirstUse(const IconImage* icon);

  IconSink& sink_;
  ClockFactory clocks_;

  // Serialises showIcon, startSequence and stopAnimation (and the lists),
  // so that two threads never run the start/stop protocol at once.
  std::mutex controlMutex_;
  std::vector<std::unique_ptr<IconImage>> icons_;         // guarded by controlMutex_
  std::vector<std::unique_ptr<IconSequence>> sequences_;  // guarded by controlMutex_
  std::thread animation_;                                 // guarded by controlMutex_

  // The record shown: guarded by recordMutex_, which is held while the sink runs.
  mutable std::mutex recordMutex_;
  IconRecord record_;
  bool added_ = false;

  Event stopAnimationEvent_{Event::Reset::Auto};
  Event animationRunning_{Event::Reset::Manual};
};

}  // namespace vxa
