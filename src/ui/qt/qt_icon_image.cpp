/*
 * Supplies tray icons and built-in pictures. Each built-in name maps to a PNG under ":/vxa/icons/"
 * in resources that are registered once, on first use. The factory builds the frame list for each
 * built-in set and reads icon files at 32 pixels. Frames are named "builtin:" plus the name, or by
 * their file path.
 */
#include "ui/qt/qt_icon_image.h"

#include <QImageReader>

// The resources live in this static library; make sure they are registered.
static void registerIconResources() { Q_INIT_RESOURCE(icons); }

namespace vxa {
namespace {

constexpr int kIconSize = 32;

void ensureResources() {
  // The static local runs the registration only once, on the first call, and C++ makes that
  // initialisation thread-safe.
  static const bool registered = (registerIconResources(), true);
  (void)registered;
}

std::unique_ptr<IconImage> builtInIcon(const QString& name) {
  return std::make_unique<QtIconImage>("builtin:" + name.toStdString(), builtInImage(name));
}

}  // namespace

QImage builtInImage(const QString& name) {
  ensureResources();
  return QImage(":/vxa/icons/" + name + ".png");
}

std::unique_ptr<IconImage> QtIconFactory::loadFile(const std::string& path) {
  QImageReader reader(QString::fromStdString(path));
  // The reader decodes straight to 32 by 32, stretching images whose aspect ratio differs.
  reader.setScaledSize(QSize(kIconSize, kIconSize));
  QImage image = reader.read();  // a null image on failure: an empty frame
  return std::make_unique<QtIconImage>(path, std::move(image));
}

std::vector<std::unique_ptr<IconImage>> QtIconFactory::builtIn(BuiltInIconSet set) {
  std::vector<std::unique_ptr<IconImage>> frames;
  switch (set) {
    case BuiltInIconSet::Idle:
      frames.push_back(builtInIcon("idle"));
      break;
    case BuiltInIconSet::ServerSync:
      // The animated sets have four frames each, such as server-0 through server-3.
      for (int i = 0; i < 4; ++i) frames.push_back(builtInIcon(QString("server-%1").arg(i)));
      break;
    case BuiltInIconSet::ClientSync:
      for (int i = 0; i < 4; ++i) frames.push_back(builtInIcon(QString("client-%1").arg(i)));
      break;
    case BuiltInIconSet::Startup:
      frames.push_back(builtInIcon("idle"));
      frames.push_back(builtInIcon("startup"));
      break;
  }
  return frames;
}

QIcon programIcon() {
  QIcon icon;
  icon.addPixmap(QPixmap::fromImage(builtInImage("idle")));
  icon.addPixmap(QPixmap::fromImage(builtInImage("logo")));
  return icon;
}

QPixmap builtInLogo() { return QPixmap::fromImage(builtInImage("logo")); }

}  // namespace vxa
