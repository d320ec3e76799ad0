#pragma once
// The Message dialog: a small modeless notice that start-up shows while it
// works (update notices). Its text is shown as a path compacted to at most
// 44 characters.

#include <QDialog>
#include <optional>
#include <string>

class QLabel;

namespace vxa {

inline constexpr size_t kNoticeLength = 44;

class MessageDialog : public QDialog {
  Q_OBJECT

 public:
  explicit MessageDialog(QWidget* parent = nullptr);

  // Either text may be left out (nothing keeps it).
  void setTexts(const std::optional<QString>& caption, const std::optional<QString>& notice);
  QLabel* noticeLabel() const { return notice_; }

 private:
  QLabel* notice_;
};

}  // namespace vxa
