/*
 * Implements a clickable link label. Clicks and keys call activate, which hands the opener to
 * openInBackground with this control as the receiver. The result comes back through
 * showOpenResult, which either marks the link visited or beeps and reports an error. The text
 * colour is a palette entry chosen by hover and visited state, and with adjust-to-text on, the
 * geometry follows the text size.
 */
#include "ui/qt/hyperlink_control.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>

#include "ui/hyperlink_errors.h"
#include "ui/hyperlink_geometry.h"
#include "ui/hyperlink_opener.h"
#include "ui/qt/background_opener.h"

namespace vxa {

HyperlinkControl::HyperlinkControl(const QString& text, const QString& url, QWidget* parent)
    : QLabel(parent), url_(url.isEmpty() ? text : url) {
  setText(text.isEmpty() ? url_ : text);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Plain text, so the link text is never read as markup.
  setTextFormat(Qt::PlainText);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setToolTip(url_);
  opener_ = [](const std::string& target) { return gotoUrl(target); };
  errorReporter_ = [this](const QString& message) {
    QMessageBox::warning(window(), window()->windowTitle(), message);
  };
  applyFont();
  updateColor();
  resizeToText();
}

QColor HyperlinkControl::hoverColor() const { return palette().color(QPalette::Highlight); }

QColor HyperlinkControl::currentTextColor() const { return palette().color(QPalette::WindowText); }

void HyperlinkControl::setURL(const QString& url) {
  url_ = url;
  setToolTip(url_);
  resizeToText();
}

void HyperlinkControl::setLinkText(const QString& text) {
  setText(text);
  resizeToText();
}

void HyperlinkControl::setUnderline(bool underline) {
  underline_ = underline;
  applyFont();
  resizeToText();
  update();
}

void HyperlinkControl::setAdjustToText(bool adjust) {
  adjustToText_ = adjust;
  resizeToText();
}

void HyperlinkControl::applyFont() {
  QFont f = font();
  f.setUnderline(underline_);
  setFont(f);
}

void HyperlinkControl::updateColor() {
  // Hover wins over visited, and visited wins over unvisited.
  const QColor color = over_ ? hoverColor() : visited_ ? visitedColor() : unvisitedColor();
  QPalette p = palette();
  if (p.color(QPalette::WindowText) == color) return;
  p.setColor(QPalette::WindowText, color);
  // The flag makes changeEvent ignore the PaletteChange that this setPalette raises.
  updatingPalette_ = true;
  setPalette(p);
  updatingPalette_ = false;
  update();
}

void HyperlinkControl::resizeToText() {
  if (!adjustToText_) return;
  const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
  const QMargins m = contentsMargins();
  // Example: a text of 80 by 16, zero contents margins and a margin of 2 give 84 by 20.
  const int width = text.width() + m.left() + m.right() + 2 * margin();
  const int height = text.height() + m.top() + m.bottom() + 2 * margin();
  const QRect g = geometry();
  const Qt::Alignment a = alignment();
  const LinkHAlign h = (a & Qt::AlignHCenter) ? LinkHAlign::Center
                       : (a & Qt::AlignRight) ? LinkHAlign::Right
                                              : LinkHAlign::Left;
  const LinkRect r = fitLinkRectToText({g.left(), g.top(), g.left() + g.width(), g.top() + g.height()},
                                       width, height, h, (a & Qt::AlignVCenter) != 0);
  setGeometry(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
  // Tells the layout that the size hint changed.
  updateGeometry();
}

// Opens synchronously on the calling thread, unlike activate.
int HyperlinkControl::GotoURL(const QString& url) { return opener_(url.toStdString()); }

// The opener may wait seconds for the desktop's verdict: it runs off the
// interface's thread, and the result is shown when it comes.
void HyperlinkControl::activate() {
  // A copy of the address, so a setURL made while the opener runs does not change what is
  // reported.
  const QString url = url_;
  openInBackground(this, opener_, url.toStdString(), [this, url](int result) { showOpenResult(url, result); });
}

void HyperlinkControl::showOpenResult(const QString& url, int result) {
  // A result above 32 is a success code, as for GotoURL.
  if (result > 32) {
    visited_ = true;
    updateColor();
    emit opened(url);
    return;
  }
  QApplication::beep();
  errorReporter_(QString::fromStdString(hyperlinkErrorMessage(result)));
}

void HyperlinkControl::enterEvent(QEnterEvent* event) {
  over_ = true;
  updateColor();
  QLabel::enterEvent(event);
}

void HyperlinkControl::leaveEvent(QEvent* event) {
  over_ = false;
  updateColor();
  QLabel::leaveEvent(event);
}

void HyperlinkControl::mouseReleaseEvent(QMouseEvent* event) {
  // Only a release inside the control opens the link, so pressing and then dragging out cancels.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    activate();
    event->accept();
    return;
  }
  QLabel::mouseReleaseEvent(event);
}

void HyperlinkControl::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    activate();
    return;
  }
  QLabel::keyPressEvent(event);
}

void HyperlinkControl::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // A new system palette changes the hover colour; the font may change too.
  if (event->type() == QEvent::PaletteChange && !updatingPalette_) updateColor();
  // applyFont puts underline_ back; the FontChange it raises then matches, and the chain stops
  // there.
  if (event->type() == QEvent::FontChange && font().underline() != underline_) applyFont();
}

}  // namespace vxa
