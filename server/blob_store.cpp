/*
 * Keeps file contents on disk. A BlobWriter streams new content into its store's private folder
 * under tmp/, hashing it as it goes, then fsyncs it and renames it to blobs/<first two
 * characters>/<name>. BlobStore::open must succeed before any writer begins, because begin builds
 * its path from tempDir(). Each store holds an flock on its temporary folder for its whole life,
 * and sweep uses that lock to tell live folders from abandoned ones.
 */
#include "server/blob_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "server/random_token.h"

namespace vxa {

namespace {

bool makeDir(const std::string& path, std::string& err) {
  // An existing path counts as success, so reopening an existing data folder works.
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
  err = "cannot create " + path + ": " + std::strerror(errno);
  return false;
}

// The directory is fsynced so that the rename's new entry survives a crash. When it cannot be
// opened, this is silently skipped.
void syncDir(const std::string& path) {
  UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
}

// Removes the files directly in folder, then the folder.
void removeFlatFolder(const std::string& folder) {
  // Only unlinks plain entries; nothing here recurses.
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        ::unlink((folder + "/" + e->d_name).c_str());
      }
    }
    ::closedir(d);
  }
  ::rmdir(folder.c_str());
}

}  // namespace

BlobWriter::~BlobWriter() {
  // Unlinks only when begin created the file and finish did not rename it away.
  if (!finished_ && !tempPath_.empty()) ::unlink(tempPath_.c_str());
}

bool BlobWriter::begin(std::string& err) {
  // The random name becomes the blob's final name, and its first two characters pick the
  // subfolder.
  name_ = randomToken(32);
  tempPath_ = store_.tempDir() + "/" + name_ + ".part";
  // O_EXCL makes a clash with an existing file fail rather than reuse it.
  fd_.reset(::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd_) {
    err = std::string("cannot create temporary file: ") + std::strerror(errno);
    // Clearing the path keeps the destructor from unlinking a file this writer did not create.
    tempPath_.clear();
    return false;
  }
  return true;
}

bool BlobWriter::write(const char* data, std::size_t size, std::string& err) {
  hasher_.update(data, size);
  // write may store fewer bytes than asked, so the loop continues until all are written; EINTR
  // retries, and zero or negative fails.
  while (size > 0) {
    ssize_t n = ::write(fd_.get(), data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = std::string("cannot write file contents: ") + std::strerror(errno);
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    size_ += static_cast<uint64_t>(n);
  }
  return true;
}

bool BlobWriter::finish(std::string& err) {
  // The data is synced before the rename, so blobs/ never names a file whose bytes are not yet on
  // disk.
  if (::fsync(fd_.get()) != 0) {
    err = std::string("cannot sync file contents: ") + std::strerror(errno);
    return false;
  }
  fd_.reset();
  hash_ = hasher_.hex();
  std::string target = store_.pathOf(name_);
  // For example, the name "ab9f…" gives target dir_/blobs/ab/ab9f… and folder dir_/blobs/ab.
  std::string folder = target.substr(0, target.rfind('/'));
  if (!makeDir(folder, err)) return false;
  if (::rename(tempPath_.c_str(), target.c_str()) != 0) {
    err = std::string("cannot store file contents: ") + std::strerror(errno);
    return false;
  }
  // Set right after the rename, since the temporary path no longer exists for the destructor to
  // remove.
  finished_ = true;
  syncDir(folder);
  return true;
}

BlobStore::~BlobStore() {
  if (!tempDir_.empty()) ::rmdir(tempDir_.c_str());
}

bool BlobStore::open(const std::string& dataDir, std::string& err) {
  dir_ = dataDir;
  // Each step runs only after the previous one succeeds; the own folder comes last because it
  // lives under tmp/.
  return makeDir(dir_ + "/blobs", err) && makeDir(dir_ + "/tmp", err) && makeOwnTempDir(err);
}

bool BlobStore::makeOwnTempDir(std::string& err) {
  // A sweep may remove a folder between its mkdir and its flock; the lock
  // then sits on a removed folder, which the identity check sees.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string folder = dir_ + "/tmp/" + randomToken(16);
    // A failed mkdir, for example a name that is already taken, moves on to a fresh random name.
    if (::mkdir(folder.c_str(), 0700) != 0) continue;
    UniqueFd lock(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat held {}, named {};
    // Matching inode and device confirm that the path still names the folder that was locked.
    if (lock && ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(lock.get(), &held) == 0 &&
        ::stat(folder.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev) {
      tempDir_ = folder;
      tempLock_ = std::move(lock);
      return true;
    }
  }
  // errno reports the last failing call.
  err = "cannot create a temporary folder in " + dir_ + "/tmp: " + std::strerror(errno);
  return false;
}

std::string BlobStore::pathOf(const std::string& name) const {
  return dir_ + "/blobs/" + name.substr(0, 2) + "/" + name;
}

UniqueFd BlobStore::openForRead(const std::string& name, uint64_t& size) const {
  UniqueFd fd(::open(pathOf(name).c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  // The size comes from the open descriptor, so it describes the file that will actually be read.
  if (!fd || ::fstat(fd.get(), &st) != 0) return UniqueFd();
  size = static_cast<uint64_t>(st.st_size);
  return fd;
}

void BlobStore::remove(const std::string& name) const {
  // An empty name removes nothing.
  if (!name.empty()) ::unlink(pathOf(name).c_str());
}

void BlobStore::sweep(const std::unordered_set<std::string>& known, int64_t minAgeSeconds) const {
  const std::string tmpRoot = dir_ + "/tmp";
  if (DIR* tmp = ::opendir(tmpRoot.c_str())) {
    while (dirent* e = ::readdir(tmp)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      const std::string path = tmpRoot + "/" + e->d_name;
      // The own folder is skipped outright, since it is in use.
      if (path == tempDir_) continue;
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) continue;
      if (!S_ISDIR(st.st_mode)) {
        ::unlink(path.c_str());  // loose files are never written by a live store
        continue;
      }
      UniqueFd lock(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
      // A successful non-blocking lock means no living store holds this folder.
      if (lock && ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) removeFlatFolder(path);
    }
    ::closedir(tmp);
  }
  const std::string blobs = dir_ + "/blobs";
  const time_t now = std::time(nullptr);
  DIR* top = ::opendir(blobs.c_str());
  if (top == nullptr) return;
  while (dirent* sub = ::readdir(top)) {
    if (sub->d_name[0] == '.') continue;
    std::string folder = blobs + "/" + sub->d_name;
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) continue;
    while (dirent* e = ::readdir(d)) {
      // Names listed in known are kept whatever their age; entries starting with '.' are skipped.
      if (e->d_name[0] == '.' || known.count(e->d_name) != 0) continue;
      std::string path = folder + "/" + e->d_name;
      struct stat st {};
      // With minAgeSeconds 3600, a blob renamed in ten minutes ago survives.
      if (::stat(path.c_str(), &st) == 0 && now - st.st_mtime >= minAgeSeconds) {
        ::unlink(path.c_str());
      }
    }
    ::closedir(d);
  }
  ::closedir(top);
}

}  // namespace vxa
