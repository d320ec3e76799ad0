#pragma once
// Shared pieces of the user interface tests: temporary folders, a fresh
// settings folder per test, bounded waiting, and (with Qt) the offscreen
// application, a scripted DialogPrompts and dialog pictures.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace vxa::test {

// Writes an executable shell script.
void writeScript(const std::string& path, const std::string& body);

// Waits until pred holds, checking every few milliseconds, at most `limit`.
// With Qt, events are processed while waiting.
bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(10));

// A test fixture whose settings (XDG_CONFIG_HOME) start empty in a folder of
// their own.
class IsolatedSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  TempDir config_;
};

}  // namespace vxa::test

#if defined(VXA_HAVE_QT)
#include <QString>
#include <deque>
#include <optional>

#include "ui/qt/dialog_prompts.h"

class QWidget;

namespace vxa::test {

// The QApplication of the test process (offscreen unless told otherwise).
void ensureQtApp();

// Saves a picture of the widget as artifacts/<name>.png; returns its path.
std::string saveArtifact(QWidget* widget, const std::string& name);

struct PromptCall {
  QString caption;
  QString text;
  MessageIcon icon = MessageIcon::None;
  MessageButtons buttons = MessageButtons::Ok;
};

// Answers message boxes from a queue (Yes/No questions default to No) and
// the folder browser with a scripted folder; records what was asked.
class ScriptedPrompts : public DialogPrompts {
 public:
  MessageResult messageBox(QWidget* parent, const QString& caption, const QString& text, MessageIcon icon,
                           MessageButtons buttons) override;
  int choose(QWidget* parent, const QString& caption, const QString& text, const QStringList& answers,
             int fallback) override;
  void showModeless(const QString& caption, const QString& text, MessageIcon icon) override;
  std::optional<QString> chooseFolder(QWidget* parent, const QString& title, const QString& startFolder) override;

  std::deque<MessageResult> answers;
  std::deque<int> choices;  // answers of choose(); the fallback when empty
  std::optional<QString> folder;
  std::vector<PromptCall> calls;
  std::vector<PromptCall> modeless;
  std::vector<QString> folderTitles;
};

}  // namespace vxa::test
#endif
