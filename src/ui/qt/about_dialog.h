#pragma once
// The About dialog: the logo, a link to the maker, the program's version and
// the legal notice in a read-only text box, and the third-party licences.

#include <QDialog>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vxa {

class HyperlinkControl;
struct DesktopServices;

// The stored message with every two-character sequence backslash, "n"
// turned into a line break.
QString expandLineBreaks(const QString& message);

// The "FileVersion" text of the running program's version record; empty when
// the program carries none.
std::string programVersionText();

class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  AboutDialog(const QString& message, const QString& linkText, const QString& linkUrl, const QString& logoPath,
              const QString& versionText, const DesktopServices& services, QWidget* parent = nullptr);

  HyperlinkControl* link() const { return link_; }
  QLabel* versionLabel() const { return version_; }
  QLabel* logoLabel() const { return logo_; }
  QPlainTextEdit* messageEdit() const { return message_; }
  QPlainTextEdit* licencesEdit() const { return licences_; }

 private:
  QLabel* logo_;
  HyperlinkControl* link_;
  QLabel* version_;
  QPlainTextEdit* message_;
  QPlainTextEdit* licences_;
  QPushButton* ok_;
};

}  // namespace vxa
