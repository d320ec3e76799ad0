/*
 * Builds the About dialog and two helpers that feed it: expandLineBreaks turns the stored
 * message's escaped line breaks into real ones, and programVersionText reads the FileVersion text
 * from the running program's version record. The constructor creates each widget without a parent,
 * names it so findChild can find it, and then places it in layouts. Installing the outer layout on
 * the dialog makes the dialog the owner of all of them. The link gets its opener and error
 * reporter from the given DesktopServices through connectLink.
 */
#include "ui/qt/about_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "platform/paths.h"
#include "ui/qt/desktop_services.h"
#include "ui/qt/dialog_logo.h"
#include "ui/qt/error_dialog.h"
#include "ui/qt/hyperlink_control.h"
#include "ui/qt/qt_icon_image.h"
#include "ui/qt/third_party_licences.h"

#include "version/file_version_info.h"

namespace vxa {

QString expandLineBreaks(const QString& message) {
  QString out = message;
  // The pattern is the two characters backslash and n, not a line break, and every occurrence is
  // replaced.
  out.replace("\\n", "\n");
  return out;
}

std::string programVersionText() {
  FileVersionInfo info;
  if (info.read(programPath())) return info.text("FileVersion");
  return {};
}

AboutDialog::AboutDialog(const QString& message, const QString& linkText, const QString& linkUrl,
                         const QString& logoPath, const QString& versionText, const DesktopServices& services,
                         QWidget* parent)
    : QDialog(parent) {
  setWindowTitle("About");
  setWindowIcon(programIcon());

  logo_ = new QLabel;
  logo_->setObjectName("logo");
  showDialogLogo(logo_, logoPath);

  link_ = new HyperlinkControl("About Nimbrel Synchronization Engine");
  link_->setObjectName("aboutLink");
  // An empty link text keeps the control's built-in label.
  if (!linkText.isEmpty()) link_->setLinkText(linkText);
  link_->setURL(linkUrl);
  link_->setUnderline(true);
  connectLink(link_, services);

  version_ = new QLabel(versionText);
  version_->setObjectName("version");
  // Selectable so the version can be copied.
  version_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  message_ = new QPlainTextEdit;
  message_->setObjectName("message");
  message_->setReadOnly(true);
  message_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  message_->setPlainText(expandLineBreaks(message));
  message_->setMinimumSize(380, 130);

  licences_ = new QPlainTextEdit;
  licences_->setObjectName("licences");
  licences_->setReadOnly(true);
  licences_->setPlainText(QString::fromStdString(thirdPartyLicences()));
  licences_->setMinimumSize(380, 110);

  ok_ = new QPushButton("OK");
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

  auto* versionRow = new QHBoxLayout;
  versionRow->addWidget(new QLabel("Version : "));
  versionRow->addWidget(version_);
  versionRow->addStretch();

  auto* head = new QGridLayout;
  head->setHorizontalSpacing(16);
  // The logo spans both rows of column 0, and column 1, with the link above the version row, takes
  // all spare width.
  head->addWidget(logo_, 0, 0, 2, 1, Qt::AlignTop);
  head->addWidget(link_, 0, 1, Qt::AlignLeft | Qt::AlignVCenter);
  head->addLayout(versionRow, 1, 1);
  head->setColumnStretch(1, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(head);
  layout->addWidget(message_);
  layout->addWidget(new QLabel("Third-party software:"));
  layout->addWidget(licences_);
  layout->addLayout(buttons);
}

}  // namespace vxa
