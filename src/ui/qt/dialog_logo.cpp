/*
 * Shows a dialog logo, setting the built-in picture first so that a missing or unloadable file
 * still leaves a logo shown.
 */
#include "ui/qt/dialog_logo.h"

#include <QLabel>
#include <QPixmap>

#include "ui/qt/qt_icon_image.h"

namespace vxa {

bool showDialogLogo(QLabel* label, const QString& logoPath) {
  label->setPixmap(builtInLogo());
  if (logoPath.isEmpty()) return false;
  QPixmap logo;
  if (!logo.load(logoPath)) return false;  // the built-in logo stays
  label->setPixmap(logo);
  return true;
}

}  // namespace vxa
