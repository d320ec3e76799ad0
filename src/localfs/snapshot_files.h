#pragma once
// The files of a snapshot, grouped by the folder that holds them: each folder
// path is kept once, and each file as its name (in the folder's name bytes)
// beside its state, so that a file costs its name and state and little more.
//
// Iteration yields (path, state) folder by folder (folders in the order of
// their path followed by the separator), each folder's files in name order.
// This is not the byte order of whole paths ("a/z" comes before "a/b/c");
// callers that report in path order sort what they collect.

#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "localfs/file_state.h"

namespace vxa {

class SnapshotFiles {
 public:
  // The longest name kept (file systems allow 255 bytes); a longer one is
  // never stored.
  static constexpr size_t kMaxNameSize = (size_t{1} << 24) - 1;
  // Names and states of files in one folder, in name order.
  using NamedStates = std::vector<std::pair<std::string, FileState>>;

  // The files directly in one folder, in name order.
  class Folder {
   public:
    size_t size() const { return entries_.size(); }
    std::string_view name(size_t i) const {
      return std::string_view(names_).substr(entries_[i].nameStart, entries_[i].nameSize);
    }
    const FileState& state(size_t i) const { return entries_[i].state; }
    FileState& state(size_t i) { return entries_[i].state; }
    // The index of name; size() when the folder holds no such file.
    size_t find(std::string_view name) const;

   private:
    friend class SnapshotFiles;
    struct Entry {
      uint64_t nameStart : 40;
      uint64_t nameSize : 24;
      FileState state;
    };
    // Where name belongs among the entries.
    size_t lowerBound(std::string_view name) const;
    void append(std::string_view name, const FileState& state);
    // Keeps each name's bytes once, in entry order, and no spare room.
    void compact();

    std::string names_;
    std::vector<Entry> entries_;
    size_t unusedNameBytes_ = 0;  // bytes of erased names still in names_
  };

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::pair<std::string, FileState>;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = value_type;

    const_iterator() = default;
    value_type operator*() const;
    const_iterator& operator++();
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.folder_ == b.folder_ && a.index_ == b.index_;
    }

   private:
    friend class SnapshotFiles;
    using FolderIterator = std::map<std::string, Folder, std::less<>>::const_iterator;
    const_iterator(FolderIterator folder, size_t index) : folder_(folder), index_(index) {}
    FolderIterator folder_;
    size_t index_ = 0;
  };
  using iterator = const_iterator;
  using value_type = const_iterator::value_type;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear();
  const_iterator begin() const { return const_iterator(folders_.begin(), 0); }
  const_iterator end() const { return const_iterator(folders_.end(), 0); }

  // By whole path: the part after the last separator is the file's name.
  const FileState* find(const std::string& path) const;
  FileState* find(const std::string& path);
  size_t count(const std::string& path) const { return find(path) ? 1 : 0; }
  // The state of path, added as a default state when absent. The name must
  // not be longer than kMaxNameSize (std::length_error).
  FileState& operator[](const std::string& path);
  // Adds path or gives it state; false (nothing kept) when its name is
  // longer than kMaxNameSize.
  bool assign(const std::string& path, const FileState& state);
  bool erase(const std::string& path);

  // The files directly in folder (a path without the final separator);
  // null when it holds none.
  const Folder* folder(std::string_view folder) const;
  Folder* folder(std::string_view folder);
  // Adds named, in name order without repeats, to folder's files; a name
  // already there takes the new state. Names longer than kMaxNameSize are
  // left out.
  void assignAll(std::string_view folder, NamedStates named);
  // Erases the files of folder at the given indexes (ascending).
  void eraseAt(std::string_view folder, const std::vector<size_t>& indexes);

  // The folders that hold files directly, at or beneath folder, in
  // iteration order.
  std::vector<std::string> foldersAtOrBeneath(std::string_view folder) const;
  // Erases every file beneath folder (in it or in any folder inside it).
  void eraseBeneath(std::string_view folder);
  // Replaces the files beneath folder by what from holds beneath it.
  void copyBeneath(const SnapshotFiles& from, std::string_view folder);
  // Moves the files beneath from to the same places beneath to; files
  // already there under the same names take the moved states.
  void moveBeneath(std::string_view from, std::string_view to);

  // Drops the room that single additions and erasures left spare.
  void shrinkToFit();

  friend bool operator==(const SnapshotFiles& a, const SnapshotFiles& b);

 private:
  // Folders are keyed by their path followed by the separator (the part of
  // a file's path before its name), so that everything beneath a folder is
  // one range of keys.
  using Folders = std::map<std::string, Folder, std::less<>>;
  // The state of name in the folder keyed prefix, added as a default state
  // when absent; null when name is too long.
  FileState* findOrAdd(std::string_view prefix, std::string_view name);
  // The keys of the folders beneath the folder keyed prefix (it among them).
  std::pair<Folders::iterator, Folders::iterator> rangeBeneath(std::string_view prefix);
  std::pair<Folders::const_iterator, Folders::const_iterator> rangeBeneath(std::string_view prefix) const;
  void dropIfEmpty(Folders::iterator folder);

  Folders folders_;
  size_t size_ = 0;
};

}  // namespace vxa
