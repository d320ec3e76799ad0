#pragma once
// The local side of installing an update: the backup of the install folder,
// the private download folder (made anew for each update and removed with
// the installer), and the installation of the downloaded files with the old
// program file kept as "<program>.old".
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
  // backupFolder as below; downloadParent: where the download folder is
  // made (see prepareDownloadFolder).
  UpdateInstaller(std::string installDir, const std::string& programName,
                  std::string backupFolder, std::string downloadParent);
  // Removes the download folder with whatever is still in it.
  ~UpdateInstaller();
  UpdateInstaller(const UpdateInstaller&) = delete;
  UpdateInstaller& operator=(const UpdateInstaller&) = delete;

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

  // Makes a new download folder of a name nobody can guess (mkdtemp, mode
  // 0700) in the download parent. The parent is created (mode 0700) when
  // missing, and must be a real folder of this user that nobody else may
  // write to: files found there are installed, so no other user may put
  // them there or swap the folder for another.
  bool prepareDownloadFolder(std::string& err);
  // Removes the download folder with everything in it (also done when the
  // installer goes).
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
  // Empty until prepareDownloadFolder() made it.
  const std::string& downloadFolder() const { return downloadFolder_; }

 private:
  std::string installDir_;
  std::string programName_;
  std::string programFile_;
  std::string backupFolder_;
  std::string downloadParent_;
  std::string downloadFolder_;
};

}  // namespace vxa
