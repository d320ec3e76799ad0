#pragma once
// Makes the icons of the tray: from icon files named in the settings, or the
// backend's built-in images.

#include <memory>
#include <string>
#include <vector>

#include "ui/icon_image.h"

namespace vxa {

enum class BuiltInIconSet {
  Idle,        // the idle icon
  ServerSync,  // four frames of the server pass
  ClientSync,  // four frames of the local-changes pass
  Startup,     // the idle icon and one more frame
};

class IconFactory {
 public:
  virtual ~IconFactory() = default;
  // The icon in the file, at 32 by 32 pixels. Never null: a file that cannot
  // be loaded gives an empty frame, so a sequence keeps its length.
  virtual std::unique_ptr<IconImage> loadFile(const std::string& path) = 0;
  // The built-in frames of a set, in display order; never empty.
  virtual std::vector<std::unique_ptr<IconImage>> builtIn(BuiltInIconSet set) = 0;
};

}  // namespace vxa
