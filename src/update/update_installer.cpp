/*
 * Carries out an update's local file changes. backUp copies the install folder aside,
 * prepareDownloadFolder makes a private download folder, and install moves the downloaded tree
 * over the installation. install's rollback copies replaced files back from the backup folder, so
 * backUp must have succeeded before install runs. downloadFolder_ is the shared state:
 * prepareDownloadFolder sets it, it is cleared once the folder is removed, and the destructor
 * removes the folder if it is still set.
 */
#include "update/update_installer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/paths.h"
#include "platform/tree_move.h"

namespace vxa {
namespace {

// A lone separator is kept: "/" stays "/", while "/opt/engine//" becomes "/opt/engine".
std::string withoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == kPathSeparator) path.pop_back();
  return path;
}

// lstat, so a link is never taken for the regular file it points to; out is filled only when true
// is returned.
bool isRegularFile(const std::string& path, struct stat* out = nullptr) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (out) *out = st;
  return true;
}

// The folders and regular files below root, as paths relative to it; every
// folder comes before what it holds. Links and special files are left out.
struct TreeListing {
  std::vector<std::string> folders;
  std::vector<std::string> files;
};

// The iterator does not follow links to folders and yields each folder before its contents, which
// gives the folder-first order. Any error ends the listing and fails the whole call.
bool listTree(const std::string& root, TreeListing& listing, std::string& err) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    fs::file_status status = it->symlink_status(ec);
    if (ec) break;
    // Relative paths such as "lib/x.so" can be joined alike to the download, install and backup
    // folders.
    std::string relative = it->path().lexically_relative(root).string();
    if (fs::is_directory(status)) listing.folders.push_back(relative);
    else if (fs::is_regular_file(status)) listing.files.push_back(relative);
  }
  if (!ec) return true;
  err = "cannot list " + root + ": " + ec.message();
  return false;
}

// Execute permission wherever there is read permission, at least for the owner.
mode_t executableMode(mode_t mode) {
  // For example, 0640 becomes 0750: the owner always gets execute, the group gets it because it
  // may read, and others get none.
  mode |= S_IXUSR;
  if (mode & S_IRGRP) mode |= S_IXGRP;
  if (mode & S_IROTH) mode |= S_IXOTH;
  return mode;
}

}  // namespace

// programFile_ is joined from installDir_ after its separators are stripped, which relies on
// installDir_ being declared first.
UpdateInstaller::UpdateInstaller(std::string installDir, const std::string& programName,
                                 std::string backupFolder, std::string downloadParent)
    : installDir_(withoutTrailingSeparators(std::move(installDir))),
      programName_(programName),
      programFile_(joinPath(installDir_, programName)),
      backupFolder_(std::move(backupFolder)),
      downloadParent_(withoutTrailingSeparators(std::move(downloadParent))) {}

UpdateInstaller::~UpdateInstaller() {
  if (!downloadFolder_.empty()) removeTree(downloadFolder_);
}

std::string UpdateInstaller::backupFolderFor(std::string installDir,
                                             const std::array<uint16_t, 4>& parts) {
  // For example, {3, 2, 0, 10} gives "<installDir>_10023".
  return withoutTrailingSeparators(std::move(installDir)) + "_" + std::to_string(parts[3]) +
         std::to_string(parts[2]) + std::to_string(parts[1]) + std::to_string(parts[0]);
}

bool UpdateInstaller::backUp(std::string& err) {
  struct stat st {};
  // With trailing separators stripped, the size check refuses "/" itself.
  if (installDir_.size() < 2 || installDir_.front() != kPathSeparator ||
      ::stat(installDir_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    err = "install folder \"" + installDir_ + "\" is not an absolute path of a folder";
    return false;
  }
  // A complete copy first; only then does it replace an older backup of the
  // same version.
  const std::string staging = backupFolder_ + ".partial";
  removeTree(staging);
  // The old backup is only touched once the copy is complete; on any failure the staging copy is
  // removed.
  if (!copyTree(installDir_, staging, &err) || !removeTree(backupFolder_, &err)) {
    removeTree(staging);
    return false;
  }
  // backupFolder_ was removed just before, so the rename finds no target in the way.
  if (::rename(staging.c_str(), backupFolder_.c_str()) != 0) {
    err = "cannot rename " + staging + ": " + std::strerror(errno);
    removeTree(staging);
    return false;
  }
  return true;
}

bool UpdateInstaller::prepareDownloadFolder(std::string& err) {
  // Folders missing on the way are made private; existing ones are left as
  // they are (the user's cache folder may well be a link elsewhere).
  std::filesystem::path partial;
  // Component by component: "/home/u/.cache/nimbrel" tries "/", "/home", "/home/u" and so on, and
  // each one that already exists just gives EEXIST.
  for (const auto& part : std::filesystem::path(downloadParent_)) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      err = "cannot create " + partial.string() + ": " + std::strerror(errno);
      return false;
    }
  }
  struct stat st {};
  // lstat again, so a link in place of the last folder is refused even when it points to a
  // suitable folder.
  if (::lstat(downloadParent_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    err = "the folder " + downloadParent_ +
          " for update downloads is not a folder of this user closed to others; it is not used";
    return false;
  }
  // mkdtemp replaces the six X characters in place, so pattern then holds the created folder's
  // name.
  std::string pattern = joinPath(downloadParent_, "update-XXXXXX");
  if (!::mkdtemp(pattern.data())) {
    err = "cannot create a download folder in " + downloadParent_ + ": " + std::strerror(errno);
    return false;
  }
  downloadFolder_ = pattern;
  return true;
}

void UpdateInstaller::discardDownload() {
  if (!downloadFolder_.empty()) removeTree(downloadFolder_);
  downloadFolder_.clear();
}

bool UpdateInstaller::install(std::string& err) {
  TreeListing listing;
  if (!listTree(downloadFolder_, listing, err)) return false;
  const std::string& programName = programName_;
  // Only a regular file directly inside the download folder, with exactly the program's name,
  // counts.
  if (std::find(listing.files.begin(), listing.files.end(), programName) == listing.files.end()) {
    err = "the update holds no program file \"" + programName + "\"";
    return false;
  }

  // Permission bits: an updated file keeps those of the file it replaces.
  for (const auto& file : listing.files) {
    struct stat installed {};
    // A file that is new to the installation keeps the bits it was downloaded with.
    if (isRegularFile(joinPath(installDir_, file), &installed)) {
      ::chmod(joinPath(downloadFolder_, file).c_str(), installed.st_mode & 07777);
    }
  }
  const std::string newProgram = joinPath(downloadFolder_, programName);
  struct stat program {};
  // This runs after the permission copy, so the new program keeps the old program's bits and gains
  // execute wherever read is allowed.
  if (::stat(newProgram.c_str(), &program) != 0 ||
      ::chmod(newProgram.c_str(), executableMode(program.st_mode & 07777)) != 0) {
    err = "cannot make " + newProgram + " executable: " + std::strerror(errno);
    return false;
  }

  const std::string oldProgram = oldProgramFile(programFile_);
  // A missing program file (ENOENT) is not an error; renamed then stays false, and the rollback
  // renames nothing back.
  bool renamed = ::rename(programFile_.c_str(), oldProgram.c_str()) == 0;
  if (!renamed && errno != ENOENT) {
    err = "cannot rename " + programFile_ + ": " + std::strerror(errno);
    return false;
  }

  std::vector<std::string> createdFolders;
  std::vector<std::string> movedFiles;
  bool ok = true;
  // Folders come parent-first, so each mkdir finds its parent already made.
  for (const auto& folder : listing.folders) {
    const std::string target = joinPath(installDir_, folder);
    if (::mkdir(target.c_str(), 0755) == 0) {
      createdFolders.push_back(target);
      continue;
    }
    struct stat st {};
    // An existing folder is used as it is and is not removed in the rollback.
    if (errno == EEXIST && ::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    // A non-folder in the way is reported as ENOTDIR instead of EEXIST.
    err = "cannot create folder " + target + ": " + std::strerror(errno == EEXIST ? ENOTDIR : errno);
    ok = false;
    break;
  }
  for (size_t i = 0; ok && i < listing.files.size(); ++i) {
    const std::string& file = listing.files[i];
    // Replace mode overwrites an installed file of the same path; the program's own path is free
    // after the rename.
    if (!movePath(joinPath(downloadFolder_, file), joinPath(installDir_, file), &err,
                  MoveMode::Replace)) {
      ok = false;
      break;
    }
    movedFiles.push_back(file);
  }
  // All files have been moved out by now, so removeTree takes only empty folders.
  if (ok) {
    // Only the emptied folders are left there.
    removeTree(downloadFolder_);
    downloadFolder_.clear();
    return true;
  }

  // Put the installation back as it was.
  std::string rollback;
  // The last file moved is undone first. Each moved file is removed, and one the backup has is
  // copied back from it. The program file is left to the rename back below.
  for (auto it = movedFiles.rbegin(); it != movedFiles.rend(); ++it) {
    const std::string target = joinPath(installDir_, *it);
    const std::string saved = joinPath(backupFolder_, *it);
    std::string why;
    if (!removeTree(target, &why) ||
        (*it != programName && isRegularFile(saved) && !copyTree(saved, target, &why))) {
      rollback += "; " + why;
    }
  }
  // Newest first, so inner folders go before their parents; rmdir removes only folders that are
  // empty.
  for (auto it = createdFolders.rbegin(); it != createdFolders.rend(); ++it) ::rmdir(it->c_str());
  if (renamed && ::rename(oldProgram.c_str(), programFile_.c_str()) != 0) {
    rollback += "; cannot rename " + oldProgram + " back: " + std::strerror(errno);
  }
  // Each rollback error was added with a leading "; ", and substr(1) drops the first ';', which
  // gives "... (restoring the installation: cannot ...)".
  if (!rollback.empty()) err += " (restoring the installation:" + rollback.substr(1) + ")";
  return false;
}

}  // namespace vxa
