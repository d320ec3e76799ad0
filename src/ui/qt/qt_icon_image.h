#pragma once
// The tray's icons as Qt images, and the program's built-in pictures (the
// tray frames, the program icon and the logo), kept in the Qt resources.
//
// QImage may be made and copied on any thread, so the engine thread can load
// icons; QIcon and QPixmap are made on the GUI thread only.

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "ui/icon_factory.h"
#include "ui/icon_image.h"

namespace vxa {

class QtIconImage : public IconImage {
 public:
  QtIconImage(std::string name, QImage image) : IconImage(std::move(name)), image_(std::move(image)) {}
  const QImage& image() const { return image_; }

 private:
  QImage image_;
};

class QtIconFactory : public IconFactory {
 public:
  // Icon files are read at 32 by 32 pixels; an unreadable file gives an empty frame.
  std::unique_ptr<IconImage> loadFile(const std::string& path) override;
  std::vector<std::unique_ptr<IconImage>> builtIn(BuiltInIconSet set) override;
};

// A built-in picture by its resource name ("idle", "server-0", "logo", ...).
QImage builtInImage(const QString& name);
// The program's icon for windows and message boxes (GUI thread).
QIcon programIcon();
// The built-in logo of the Logon and About dialogs (GUI thread).
QPixmap builtInLogo();

}  // namespace vxa
