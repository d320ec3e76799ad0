/*
 * Splits command lines into argv words with shell-like quoting but no shell, then either
 * substitutes a value into template words or appends a URL to a cut browser command. Substitution
 * happens after splitting, so a value with blanks or quotes stays one word.
 */
#include "ui/hyperlink_command_line.h"

namespace vxa {
namespace {

constexpr size_t kCommandBufferSize = 520;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The printf-like "%s" and "%%" replacement within one word.
std::string substitute(const std::string& word, const std::string& value) {
  std::string out;
  for (size_t i = 0; i < word.size(); ++i) {
    // A lone trailing % or a % before any other character is copied unchanged; "a%sb" with value
    // "x" gives "axb".
    if (word[i] == '%' && i + 1 < word.size() && word[i + 1] == 's') {
      out += value;
      ++i;
    } else if (word[i] == '%' && i + 1 < word.size() && word[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      out += word[i];
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> splitCommandLine(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote == '\'') {
      if (c == '\'') quote = 0;
      else word += c;
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
      inWord = true;
    } else if (quote == '"') {
      if (c == '"') quote = 0;
      else word += c;
    } else if (c == '"' || c == '\'') {
      // Opening a quote marks a word even if it stays empty, so "" yields one empty word.
      quote = c;
      inWord = true;
    } else if (isBlank(c)) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

std::vector<std::string> expandCommandTemplate(const std::string& commandTemplate,
                                               const std::string& value) {
  std::vector<std::string> words = splitCommandLine(commandTemplate);
  for (std::string& word : words) word = substitute(word, value);
  return words;
}

std::optional<std::vector<std::string>> browserCommand(const std::string& registered,
                                                       const std::string& url) {
  std::string command = registered;
  size_t cut = command.find("\"%1\"");
  if (cut == std::string::npos) cut = command.find("%1");
  if (cut != std::string::npos) command.resize(cut);
  // The command, a blank, the URL and the terminating zero byte.
  if (command.size() + 1 + url.size() + 1 > kCommandBufferSize) return std::nullopt;
  std::vector<std::string> words = splitCommandLine(command);
  if (words.empty()) return std::nullopt;
  words.push_back(url);
  return words;
}

}  // namespace vxa
