/*
 * Builds the Error dialog and wires link controls to the desktop services. connectLink replaces
 * the control's opener only when the services supply one. It routes failures to the services'
 * prompts as an Ok message box over the link's window, titled with that window's title.
 */
#include "ui/qt/error_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/qt/hyperlink_control.h"
#include "ui/qt/qt_icon_image.h"

namespace vxa {

void connectLink(HyperlinkControl* link, const DesktopServices& services) {
  if (services.openUrl) link->setOpener(services.openUrl);
  // The lambda keeps the prompts pointer rather than the services, so it does not need the
  // services object to outlive this call.
  DialogPrompts* prompts = &services.dialogPrompts();
  link->setErrorReporter([link, prompts](const QString& message) {
    prompts->messageBox(link->window(), link->window()->windowTitle(), message, MessageIcon::Exclamation,
                        MessageButtons::Ok);
  });
}

ErrorDialog::ErrorDialog(const QString& message, const QString& linkUrl, const QString& linkText,
                         const DesktopServices& services, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle("Error");
  setWindowIcon(programIcon());

  message_ = new QLabel("Message");
  message_->setObjectName("message");
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  message_->setMinimumWidth(360);
  message_->setText(message);

  link_ = new HyperlinkControl("More Information");
  link_->setObjectName("moreInformation");
  link_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  if (!linkText.isEmpty()) link_->setLinkText(linkText);
  link_->setURL(linkUrl);
  link_->setUnderline(true);
  connectLink(link_, services);

  ok_ = new QPushButton("OK");
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(12);
  layout->addWidget(message_);
  layout->addWidget(link_, 0, Qt::AlignHCenter);
  layout->addWidget(ok_, 0, Qt::AlignHCenter);
  // A fixed size constraint makes the dialog take its layout's size hint and keeps the user from
  // resizing it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace vxa
