#pragma once
// A text label that is a web link: underlined text in link colours (blue
// before, purple after the link was opened, the palette's highlight colour
// while the pointer is over it), a hand cursor, the target as tool-tip, and
// a click that opens the target. A link that cannot be opened beeps and
// explains why in a message box; the control stays as it was.
//
// The control resizes itself to its text, keeping the edge its alignment
// names (left, centre, right; top, or the vertical centre). Inside a layout
// the layout places it; its size hint is the text's extent.

#include <QColor>
#include <QLabel>
#include <functional>
#include <string>

namespace vxa {

class HyperlinkControl : public QLabel {
  Q_OBJECT

 public:
  // Opens a target and returns the shell result code, above 32 for success.
  using Opener = std::function<int(const std::string& url)>;
  // Shows the text of a failure (the default: a warning message box).
  using ErrorReporter = std::function<void(const QString& message)>;

  // As a dialog's static text becomes a link: an empty url takes the text
  // as target, an empty text shows the url.
  explicit HyperlinkControl(const QString& text, const QString& url = {}, QWidget* parent = nullptr);

  static QColor unvisitedColor() { return QColor(0, 0, 238); }
  static QColor visitedColor() { return QColor(85, 26, 139); }
  // The palette's highlight colour.
  QColor hoverColor() const;
  // The colour the text is drawn in now.
  QColor currentTextColor() const;

  // Stores the target, updates the tool-tip and resizes to the text.
  void setURL(const QString& url);
  QString url() const { return url_; }
  // Sets the shown text and resizes to it.
  void setLinkText(const QString& text);
  void setUnderline(bool underline);
  bool underline() const { return underline_; }
  void setAdjustToText(bool adjust);
  bool isVisited() const { return visited_; }
  bool isOver() const { return over_; }

  void setOpener(Opener opener) { opener_ = std::move(opener); }
  void setErrorReporter(ErrorReporter reporter) { errorReporter_ = std::move(reporter); }

  // Opens the target as a click does; returns the opener's result.
  int GotoURL(const QString& url);
  // Fits the control to its text (when adjust to text is on).
  void resizeToText();

 signals:
  void opened(const QString& url);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void activate();
  void showOpenResult(const QString& url, int result);
  void updateColor();
  void applyFont();

  QString url_;
  bool over_ = false;
  bool visited_ = false;
  bool underline_ = true;
  bool adjustToText_ = true;
  bool updatingPalette_ = false;
  Opener opener_;
  ErrorReporter errorReporter_;
};

}  // namespace vxa
