#pragma once
// Where the TrayIcon shows its state: the notification-area icon of a
// backend, or a recording sink in tests.
//
// The TrayIcon calls the sink with its record lock held, from the engine
// thread, the icon animation thread or a transfer's progress report. A sink
// must therefore return quickly, must not wait for its GUI thread and must
// never call back into the TrayIcon. The icons passed stay valid until the
// TrayIcon is destroyed; a sink that shows them later (on its GUI thread)
// copies what it needs.

#include <string>

#include "ui/icon_image.h"

namespace vxa {

// The state shown when the icon first appears.
struct IconRecord {
  const IconImage* icon = nullptr;  // null: an empty frame
  std::string toolTip;
};

class IconSink {
 public:
  virtual ~IconSink() = default;
  // The icon appears in the notification area with this icon and tool-tip.
  virtual void addIcon(const IconRecord& record) = 0;
  // The icon shown changes (null: an empty frame); the tool-tip stays.
  virtual void changeIcon(const IconImage* icon) = 0;
  // The tool-tip shown changes; the icon stays.
  virtual void changeToolTip(const std::string& toolTip) = 0;
  // The icon leaves the notification area.
  virtual void deleteIcon() = 0;
};

}  // namespace vxa
