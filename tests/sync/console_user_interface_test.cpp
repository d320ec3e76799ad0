/*
 * Checks ConsoleUserInterface, which prints to one stdio stream and reads answers from another.
 * Temporary files stand in for both, with nullptr meaning no input at all. Questions are answered
 * from input lines while they last, and otherwise from a policy taken from VXA_CONSOLE_ANSWER or
 * set directly. Tool-tips are cut to 63 bytes at character boundaries, progress output is
 * throttled, repeated states print once, and activity-log entries and error boxes each print as
 * one line.
 */
#include "ui/console_user_interface.h"

#include "sync/activity_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vxa {
namespace {

// unique_ptr deleter that closes the stream and skips null.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Flushing and then rewinding reads everything written so far from the start. After reading, the
// position is at the end, so later output appends.
std::string contentsOf(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
  return text;
}

// The text is written and then rewound, so the interface reads it from its first line.
File inputOf(const std::string& text) {
  File f(std::tmpfile());
  std::fputs(text.c_str(), f.get());
  std::rewind(f.get());
  return f;
}

size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST(ConsoleUserInterfaceTest, WithoutATerminalQuestionsGetThePolicyAnswer) {
  File out(std::tmpfile());
  // This ui is made before the variable is removed; its policy is then set directly below, so the
  // environment does not affect it.
  ConsoleUserInterface ui(out.get(), nullptr);
  ::unsetenv("VXA_CONSOLE_ANSWER");
  ConsoleUserInterface fresh(out.get(), nullptr);
  // Keeping a change that could not be sent is the safe default.
  EXPECT_EQ(fresh.messageBox("T", "ignore?", MessageIcon::Exclamation, MessageButtons::YesNo),
            MessageResult::No);
  ui.setNonInteractiveAnswer(MessageResult::Yes);
  EXPECT_EQ(ui.messageBox("T", "ignore?", MessageIcon::Exclamation, MessageButtons::YesNo),
            MessageResult::Yes);
  // An Ok-only box returns Ok whatever the policy. Without input, askLogon returns no value.
  EXPECT_EQ(ui.messageBox("T", "note", MessageIcon::Information, MessageButtons::Ok), MessageResult::Ok);
  EXPECT_FALSE(ui.askLogon(LogonRequest{"alice", "Title", ""}).has_value());
  ui.showErrorDialog("Server not available - refused", "http://help", "Help");
  const std::string text = contentsOf(out.get());
  EXPECT_NE(text.find("T: ignore?"), std::string::npos) << text;
  EXPECT_NE(text.find("Error: Server not available - refused (Help: http://help)"), std::string::npos);
}

TEST(ConsoleUserInterfaceTest, AnswerPolicyComesFromTheEnvironment) {
  struct Case {
    const char* value;
    std::optional<MessageResult> answer;
  };
  // Surrounding spaces are ignored and both full and one-letter answers are accepted in either
  // case. Unknown or empty text gives no answer.
  for (const Case& c : std::vector<Case>{{"yes", MessageResult::Yes},
                                         {"Y", MessageResult::Yes},
                                         {" no ", MessageResult::No},
                                         {"N", MessageResult::No},
                                         {"perhaps", std::nullopt},
                                         {"", std::nullopt}}) {
    ::setenv("VXA_CONSOLE_ANSWER", c.value, 1);
    EXPECT_EQ(ConsoleUserInterface::answerFromEnvironment(), c.answer) << c.value;
  }
  ::setenv("VXA_CONSOLE_ANSWER", "yes", 1);
  File out(std::tmpfile());
  ConsoleUserInterface ui(out.get(), nullptr);
  // The constructor reads its policy from the variable. It is removed afterwards so later tests
  // see no leftover.
  EXPECT_EQ(ui.nonInteractiveAnswer(), MessageResult::Yes);
  ::unsetenv("VXA_CONSOLE_ANSWER");
}

TEST(ConsoleUserInterfaceTest, QuestionsAreAnsweredFromTheInput) {
  File out(std::tmpfile());
  // Lines are used in order. "maybe" is unclear and asked again, and "yes" answers it. The logon
  // takes "" (keep alice), "secret" as the password and "n" for remembering it. "N" answers
  // "again?", and then the input is at its end.
  File in = inputOf("maybe\nyes\n\nsecret\nn\nN\n");
  ConsoleUserInterface ui(out.get(), in.get());
  ui.setNonInteractiveAnswer(MessageResult::Yes);
  // An unclear answer is asked again.
  EXPECT_EQ(ui.messageBox("T", "ignore?", MessageIcon::Exclamation, MessageButtons::YesNo),
            MessageResult::Yes);
  // An empty login keeps the one offered.
  const auto logon = ui.askLogon(LogonRequest{"alice", "Title", ""});
  ASSERT_TRUE(logon.has_value());
  EXPECT_EQ(logon->loginId, "alice");
  EXPECT_EQ(logon->password, "secret");
  EXPECT_FALSE(logon->rememberPassword);
  EXPECT_EQ(ui.messageBox("T", "again?", MessageIcon::Question, MessageButtons::YesNo),
            MessageResult::No);
  // At the end of the input nobody can answer any more: the policy answers.
  EXPECT_EQ(ui.messageBox("T", "last?", MessageIcon::Question, MessageButtons::YesNo),
            MessageResult::Yes);
  // At the end of the input, askLogon returns no value rather than using the policy.
  EXPECT_FALSE(ui.askLogon(LogonRequest{"bob", "Title", ""}).has_value());
}

TEST(ConsoleUserInterfaceTest, ToolTipIsCutAndProgressIsThrottled) {
  File out(std::tmpfile());
  ConsoleUserInterface ui(out.get(), nullptr);
  ui.setToolTip(std::string(100, 'x'));
  // 100 bytes are cut to 63.
  EXPECT_EQ(ui.toolTip(), std::string(63, 'x'));
  ui.setToolTip("Synchronizing with Server");
  ui.setToolTip("Synchronizing with Server");  // unchanged: no second line
  // 101 calls: 0% and 100% print, and fewer than ten percentage lines print in total.
  for (int p = 0; p <= 100; ++p) ui.showProgress(p);
  EXPECT_EQ(ui.toolTip(), "Synchronizing with Server");
  // The same tray state twice prints one line.
  ui.setTrayState(TrayState::ServerSync);
  ui.setTrayState(TrayState::ServerSync);
  const std::string text = contentsOf(out.get());
  EXPECT_EQ(countOf(text, "vxa: Synchronizing with Server\n"), 1u) << text;
  EXPECT_EQ(countOf(text, "Synchronizing with Server 100%"), 1u);
  // The first percentage shows at once; the burst in between is held back.
  EXPECT_EQ(countOf(text, "Synchronizing with Server 0%"), 1u);
  EXPECT_LT(countOf(text, "%\n"), 10u);
  EXPECT_EQ(countOf(text, "state: applying server changes"), 1u);
}

TEST(ConsoleUserInterfaceTest, Utf8NamesShowUnchangedAndCutsKeepWholeCharacters) {
  File out(std::tmpfile());
  ConsoleUserInterface ui(out.get(), nullptr);
  const std::string name = "na\xC3\xAFve caf\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x98\x80.txt";
  ui.setToolTip("Downloading " + name);
  EXPECT_EQ(ui.toolTip(), "Downloading " + name);
  // 62 bytes and then a two-byte character: the tool-tip ends before it.
  ui.setToolTip(std::string(62, 'a') + "\xC3\xA9");
  EXPECT_EQ(ui.toolTip(), std::string(62, 'a'));
  // 57 bytes and then a three-byte character: the progress line ends before it.
  ui.setToolTip(std::string(57, 'b') + "\xE6\x97\xA5");
  // The tool-tip line keeps all 60 bytes. The progress line keeps the 57 and drops all three bytes
  // of the character, never only part of it.
  ui.showProgress(100);
  // A name cut by bytes before it came loses the incomplete character.
  ui.setToolTip("Publishing caf\xC3");
  EXPECT_EQ(ui.toolTip(), "Publishing caf");
  EXPECT_EQ(contentsOf(out.get()),
            "vxa: Downloading " + name + "\n" + "vxa: " + std::string(62, 'a') + "\n" + "vxa: " +
                std::string(57, 'b') + "\xE6\x97\xA5\n" + "vxa: " + std::string(57, 'b') +
                " 100%\n" + "vxa: Publishing caf\n");
}

TEST(ConsoleUserInterfaceTest, ErrorBoxIsOneLine) {
  File out(std::tmpfile());
  ConsoleUserInterface ui(out.get(), nullptr);
  // Newlines between pairs become ';' and the final newline is dropped.
  ui.showErrorBoxAsync("FID : 9\nStatus : Retrieving a.txt FAILED\n");
  EXPECT_EQ(contentsOf(out.get()), "vxa: Error: FID : 9;Status : Retrieving a.txt FAILED\n");
}

// Every entry of the activity log shows as one line: a dropped file is on
// the console when it is queued, not only at the next cycle.
TEST(ConsoleUserInterfaceTest, EveryActivityLogEntryIsOneLine) {
  File out(std::tmpfile());
  ConsoleUserInterface ui(out.get(), nullptr);
  ActivityLog log;
  log.setUserInterface(&ui);
  log.log("Status*New file event for /home/u/Nimbrel/\xc3\xa9t\xc3\xa9.txt", 0);
  log.log("Status*Publishing /home/u/Nimbrel/a.txt", 0);
  log.log("Status*Retrieving /home/u/Nimbrel/b.txt|FID*12", 0);
  log.log("Status*Logging in user demo FAILED|SDKError*Invalid Password", 0);
  // Each entry prints its Status value first, followed by every other pair as "(Key: Value)", even
  // with a second argument of 0.
  EXPECT_EQ(contentsOf(out.get()),
            "vxa: New file event for /home/u/Nimbrel/\xc3\xa9t\xc3\xa9.txt\n"
            "vxa: Publishing /home/u/Nimbrel/a.txt\n"
            "vxa: Retrieving /home/u/Nimbrel/b.txt (FID: 12)\n"
            "vxa: Logging in user demo FAILED (SDKError: Invalid Password)\n");
}

}  // namespace
}  // namespace vxa
