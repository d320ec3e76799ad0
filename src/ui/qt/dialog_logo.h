#pragma once
// The logo picture of the Logon and About dialogs: the built-in logo, or the
// image file named by the "Logo" setting when that file loads.

#include <QString>

class QLabel;

namespace vxa {

// Shows the built-in logo in label, then the file's image if it loads.
// Returns true when the file's image is shown.
bool showDialogLogo(QLabel* label, const QString& logoPath);

}  // namespace vxa
