#pragma once
// What an update signature covers: the update folder's version text and every
// file and folder inside it, each file by the SHA-256 of its content.
//
// The signed bytes are a sequence of fields; a field is its length as four
// bytes, big-endian, followed by that many bytes:
//
//   field("nimbrel-update-v1")        the purpose of the bytes
//   field(version text)               the update folder's description, as is
//   then for every item, in byte-wise order of its path:
//     field("file") or field("folder")
//     field(path)                     relative to the update folder, "/" between names
//     field(SHA-256 of the content)   32 bytes; empty for a folder
//
// Every field carries its own length and an item's path is unique, so two
// different manifests never give the same bytes.

#include <map>
#include <string>

namespace vxa {

class UpdateManifest {
 public:
  UpdateManifest() = default;
  explicit UpdateManifest(std::string version) : version_(std::move(version)) {}

  const std::string& version() const { return version_; }
  std::size_t size() const { return items_.size(); }

  // path: names separated by "/", none empty, "." or "..". sha256Hex: the
  // 64 hexadecimal digits of the content's SHA-256. False (with err) for a
  // bad path or digest or a path given twice.
  bool addFile(const std::string& path, const std::string& sha256Hex, std::string& err);
  bool addFolder(const std::string& path, std::string& err);

  // The bytes that are signed and checked.
  std::string signedBytes() const;
  // Reads signed bytes back; refuses anything signedBytes() would not give.
  static bool parse(const std::string& bytes, UpdateManifest& out, std::string& err);

  // Where `arrived` departs from this manifest, as a sentence for the log;
  // empty when both are the same.
  std::string firstDifference(const UpdateManifest& arrived) const;

 private:
  struct Item {
    bool folder = false;
    std::string digest;  // 32 bytes for a file
  };
  bool add(const std::string& path, Item item, std::string& err);

  std::string version_;
  std::map<std::string, Item> items_;  // std::string orders byte-wise
};

}  // namespace vxa
