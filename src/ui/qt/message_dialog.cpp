/*
 * Builds the small modeless Message dialog: a centred label wide enough for a compacted notice,
 * and setTexts, which changes the caption and shows the notice shortened to kNoticeLength
 * characters.
 */
#include "ui/qt/message_dialog.h"

#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/qt/path_compaction.h"
#include "ui/qt/qt_icon_image.h"

namespace vxa {

MessageDialog::MessageDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Message Dialog");
  setWindowIcon(programIcon());
  setModal(false);

  notice_ = new QLabel("The message goes here");
  notice_->setObjectName("notice");
  notice_->setAlignment(Qt::AlignCenter);
  // Room for the longest compacted notice.
  notice_->setMinimumWidth(notice_->fontMetrics().horizontalAdvance(QString(kNoticeLength, 'M')) * 3 / 4);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->addWidget(notice_);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void MessageDialog::setTexts(const std::optional<QString>& caption, const std::optional<QString>& notice) {
  if (caption) setWindowTitle(*caption);
  if (notice) notice_->setText(QString::fromStdString(compactPath(notice->toStdString(), kNoticeLength)));
}

}  // namespace vxa
