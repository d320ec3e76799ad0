#pragma once
// File attributes in the engine's terms (the attribute word of a directory
// listing) and how this platform keeps them:
// - directory: the file type;
// - read-only: a file without any write permission bit; for folders only the
//   stored mark below (a folder is never made unwritable);
// - hidden, system, temporary (and read-only for folders): marks that the
//   engine sets itself, kept in the extended attribute "user.DOSATTRIB" as the
//   text "0x<hex>" followed by a NUL (the leading form other tools use too);
// - symbolic links, sockets, FIFOs and devices always carry "system": they are
//   never synchronised and never followed;
// - a regular file with no other attribute reports "normal".

#include <cstdint>
#include <string>

struct stat;

namespace vxa {

inline constexpr uint32_t kFileAttributeReadOnly = 0x1;
inline constexpr uint32_t kFileAttributeHidden = 0x2;
inline constexpr uint32_t kFileAttributeSystem = 0x4;
inline constexpr uint32_t kFileAttributeDirectory = 0x10;
inline constexpr uint32_t kFileAttributeArchive = 0x20;
inline constexpr uint32_t kFileAttributeNormal = 0x80;
inline constexpr uint32_t kFileAttributeTemporary = 0x100;

// The attribute word of path (not following a final link). False when the
// path cannot be examined.
bool getFileAttributes(const std::string& path, uint32_t& attributes);

// Gives path the read-only, hidden, system and temporary attributes named in
// attributes and clears the others of these four (kFileAttributeNormal alone
// clears all four). Read-only on a file removes every write permission bit;
// clearing it gives the owner write permission back. Hidden, system,
// temporary and a folder's read-only go to "user.DOSATTRIB"; when the file
// system refuses extended attributes and one of them is asked for, the result
// is false with the reason in err. Links and special files are refused.
bool setFileAttributes(const std::string& path, uint32_t attributes, std::string* err = nullptr);

// The attribute word for an entry already examined with lstat (or fstat of a
// descriptor opened without following links). The stored marks of regular
// files and folders are read through fd when it is open (no path lookup),
// else through path.
uint32_t attributesFromStat(const struct stat& st, int fd, const std::string& path);
// The same for the entry name of the open folder dirFd, whose path is
// folder: the marks are read through fd when it is open, else in dirFd
// where the kernel offers such a lookup (one step instead of the whole
// path), else through the entry's path, which is only then made.
uint32_t attributesInFolder(const struct stat& st, int fd, int dirFd, const std::string& folder, const char* name);

// Makes attributesInFolder behave as on a kernel without the folder-relative
// lookup (refused: true) or as it found the kernel (false), for tests.
void SetFolderRelativeMarksRefusedForTesting(bool refused);

}  // namespace vxa
