#pragma once
// The local side of installing an update: the backup of the install folder,
// the private download folder, and the installation of the downloaded files
// with the old program file kept as "<program>.old".
//
// Installation is all or nothing: when any step fails after the old program
// file was renamed, the files already moved are put back (from the backup
// folder, or removed when the installation did not have them), new folders
// are removed and the old program file gets its name back.

#include <array>
#include <cstdint>
#include <string>

namespace vxa {

class UpdateInstaller {
 public:
  // installDir: the folder of the installation (trailing separators are
  // ignored); programName: the file name of the program inside it;
  // backupFolder and downloadFolder as below.
  UpdateInstaller(std::string installDir, const std::string& programName,
                  std::string backupFolder, std::string downloadFolder);

  // The backup folder for a running version: the install folder followed by
  // "_" and the four parts in decimal, major first, without separators
  // (/opt/engine at 4.1.0.12 gives /opt/engine_41012). parts[3] is the major.
  static std::string backupFolderFor(std::string installDir, const std::array<uint16_t, 4>& parts);
  static std::string oldProgramFile(const std::string& programFile) { return programFile + ".old"; }

  // Copies the whole install folder to the backup folder; an older backup
  // folder of the same name is replaced once the copy is complete. Refuses
  // an install folder that is not an absolute path of an existing folder
  // below the root.
  bool backUp(std::string& err);

  // Creates the download folder (mode 0700), or accepts an existing one only
  // when it is a real folder of this user that nobody else may write to:
  // files found there are installed, so it must not be open to others. What
  // an earlier run left in an accepted folder is removed: only what this
  // run downloads and checks may be installed.
  bool prepareDownloadFolder(std::string& err);
  // Removes the download folder with everything in it, when this object
  // prepared it (a folder it refused is left alone).
  void discardDownload();

  // Moves everything below the download folder into the install folder
  // after renaming the program file to oldProgramFile(). Downloaded files
  // that replace installed ones take over their permission bits, and the new
  // program file is made executable. The emptied download folder is
  // removed. Fails (installing nothing) when the download holds no file
  // named like the program.
  bool install(std::string& err);

  const std::string& installDir() const { return installDir_; }
  // The program inside the install folder.
  const std::string& programFile() const { return programFile_; }
  const std::string& backupFolder() const { return backupFolder_; }
  const std::string& downloadFolder() const { return downloadFolder_; }

 private:
  std::string installDir_;
  std::string programName_;
  std::string programFile_;
  std::string backupFolder_;
  std::string downloadFolder_;
  bool prepared_ = false;
};

}  // namespace vxa
