/*
 * Helpers shared by the UI tests: writing executable scripts, polling for a condition within a
 * time limit, and giving each settings test its own configuration folder. With Qt built in, it
 * also creates one offscreen QApplication for the whole process, saves widget pictures, and
 * supplies ScriptedPrompts. ScriptedPrompts answers dialogs from queues the test fills beforehand
 * and records every question it was asked.
 */
#include "ui_test_support.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#if defined(VXA_HAVE_QT)
#include <QApplication>
#include <QDir>
#include <QWidget>
#endif

namespace vxa::test {

void writeScript(const std::string& path, const std::string& body) {
  // The mode is set after writing, so the script is executable before any test runs it.
  writeFile(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
}

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The predicate is checked before the deadline, so a condition that already holds returns true
    // even with a zero limit.
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
#if defined(VXA_HAVE_QT)
    // Posted Qt events get delivered here, which lets queued signals make the predicate true while
    // the test waits on the main thread.
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
#endif
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The overwrite flag is 1, so each test replaces whatever folder the process or an earlier test
// had set.
void IsolatedSettingsTest::SetUp() { ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1); }

#if defined(VXA_HAVE_QT)

void ensureQtApp() {
  if (QApplication::instance()) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static TempDir runtime;
  ::chmod(runtime.path().c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  // QApplication keeps references to argc and argv, so both must outlive it.
  static int argc = 1;
  static char name[] = "ui_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives until the process ends
  QApplication::setQuitOnLastWindowClosed(false);
}

std::string saveArtifact(QWidget* widget, const std::string& name) {
  QDir().mkpath(VXA_ARTIFACT_DIR);
  widget->show();
  widget->adjustSize();
  QCoreApplication::processEvents();
  const std::string path = std::string(VXA_ARTIFACT_DIR) + "/" + name + ".png";
  widget->grab().save(QString::fromStdString(path));
  return path;
}

MessageResult ScriptedPrompts::messageBox(QWidget*, const QString& caption, const QString& text, MessageIcon icon,
                                          MessageButtons buttons) {
  calls.push_back({caption, text, icon, buttons});
  // An Ok-only box takes no answer from the queue; a question asked with the queue empty is
  // answered No.
  if (buttons == MessageButtons::Ok) return MessageResult::Ok;
  if (answers.empty()) return MessageResult::No;
  const MessageResult answer = answers.front();
  answers.pop_front();
  return answer;
}

int ScriptedPrompts::choose(QWidget*, const QString& caption, const QString& text, const QStringList&,
                            int fallback) {
  calls.push_back({caption, text, MessageIcon::Question, MessageButtons::Ok});
  if (choices.empty()) return fallback;
  const int choice = choices.front();
  choices.pop_front();
  return choice;
}

void ScriptedPrompts::showModeless(const QString& caption, const QString& text, MessageIcon icon) {
  modeless.push_back({caption, text, icon, MessageButtons::Ok});
}

std::optional<QString> ScriptedPrompts::chooseFolder(QWidget*, const QString& title, const QString&) {
  folderTitles.push_back(title);
  return folder;
}

#endif

}  // namespace vxa::test
