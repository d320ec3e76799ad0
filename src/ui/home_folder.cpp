/*
 * Marks a home folder for two file managers: it creates the folder, deletes a recognised
 * Desktop.ini, writes the SVG icon, then merges an Icon line into ".directory" and sets the GIO
 * custom-icon attribute, returning one flag per mark. The icon is written first because both marks
 * name its path; if that write fails, neither mark is attempted. dolphinDirectoryText works on
 * text only.
 */
#include "ui/home_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "platform/atomic_file.h"
#include "platform/file_attributes.h"
#include "platform/paths.h"
#include "ui/gnome_folder_icon.h"
#include "ui/product_icon_svg.h"

namespace vxa {
namespace {

// Every folder on the path, the innermost last; existing ones are left alone.
void makeFolders(const std::string& path) {
  // Starting the search at 1 skips a leading separator, so "/a/b" makes "/a" then "/a/b"; mkdir
  // errors such as EEXIST are ignored, so a failure shows only when a later write fails.
  for (size_t pos = path.find(kPathSeparator, 1); pos != std::string::npos;
       pos = path.find(kPathSeparator, pos + 1)) {
    ::mkdir(path.substr(0, pos).c_str(), 0755);
  }
  ::mkdir(path.c_str(), 0755);
}

std::string trimmed(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

// The icon file, rewritten only when its content is not the product icon.
bool writeIcon(const std::string& iconPath) {
  const std::string svg = productIconSvg();
  std::string present;
  // Comparing first avoids rewriting an unchanged icon on every call.
  if (readWholeFile(iconPath, present) && present == svg) return true;
  makeFolders(parentPath(iconPath));
  return writeFileAtomically(iconPath, svg, 0644);
}

// Earlier versions wrote a read-only "Desktop.ini" and marked the folder
// read-only and system for it; no Linux file manager reads it. Only a file
// with that version's own lines goes.
void removeFormerDesktopIni(const std::string& homeDir) {
  const std::string ini = joinPath(homeDir, "Desktop.ini");
  std::string text;
  if (!readWholeFile(ini, text)) return;
  if (text.find("[.ShellClassInfo]") == std::string::npos ||
      text.find("Label=\"Corvane Nimbrel\"") == std::string::npos)
    return;
  // The file's attributes are cleared before unlinking, and the folder's are reset only once the
  // file is really gone.
  setFileAttributes(ini, kFileAttributeNormal);
  if (::unlink(ini.c_str()) == 0) setFileAttributes(homeDir, kFileAttributeNormal);
}

}  // namespace

std::string dolphinDirectoryText(const std::string& existing, const std::string& iconPath) {
  const std::string iconLine = "Icon=" + iconPath;
  std::string out;
  bool inEntry = false;
  bool written = false;
  std::istringstream in(existing);
  for (std::string line; std::getline(in, line);) {
    const std::string key = trimmed(line);
    if (!key.empty() && key.front() == '[') {
      // Leaving [Desktop Entry] without having seen an Icon key adds the key as the group's last
      // line, before the next header.
      if (inEntry && !written) {
        out += iconLine + "\n";
        written = true;
      }
      inEntry = key == "[Desktop Entry]";
    } else if (inEntry && key.rfind("Icon=", 0) == 0) {
      // The first Icon line is replaced in place and any later one in the group is dropped, so two
      // Icon lines become one.
      if (!written) out += iconLine + "\n";
      written = true;
      continue;
    }
    out += line + "\n";
  }
  if (inEntry && !written) {
    out += iconLine + "\n";
    written = true;
  }
  // No [Desktop Entry] group was seen: a new one is appended after a blank line unless the text
  // already ends in one; empty input gives just the two lines.
  if (!written) {
    const bool blankLineBefore = out.size() >= 2 && out.compare(out.size() - 2, 2, "\n\n") == 0;
    if (!out.empty() && !blankLineBefore) out += "\n";
    out += "[Desktop Entry]\n" + iconLine + "\n";
  }
  return out;
}

HomeFolderMarks customiseHomeFolder(const std::string& homeDir) {
  return customiseHomeFolder(homeDir, joinPath(dataHome(), "nimbrel"));
}

HomeFolderMarks customiseHomeFolder(const std::string& homeDir, const std::string& iconDir) {
  HomeFolderMarks marks;
  makeFolders(homeDir);
  removeFormerDesktopIni(homeDir);
  marks.iconPath = joinPath(iconDir, "nimbrel.svg");
  if (!writeIcon(marks.iconPath)) return marks;

  const std::string directoryFile = joinPath(homeDir, ".directory");
  std::string existing;
  readWholeFile(directoryFile, existing);
  const std::string text = dolphinDirectoryText(existing, marks.iconPath);
  // An unchanged text counts as success without a write.
  marks.dolphin = text == existing || writeFileAtomically(directoryFile, text, 0644);

  marks.gnome = setGnomeFolderIcon(homeDir, "file://" + marks.iconPath, marks.gnomeError);
  return marks;
}

}  // namespace vxa
