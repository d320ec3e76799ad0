/*
 * Holds the signed description of an update: a version text and a set of paths, each a folder or a
 * file with a 32-byte digest. signedBytes encodes it as length-prefixed fields. parse reads such
 * bytes back and accepts only the one encoding signedBytes would give. firstDifference compares a
 * signed manifest with one built from what arrived and names the first mismatch.
 */
#include "update/signature/update_manifest.h"

#include <cstdint>

#include "update/signature/hex_text.h"

namespace vxa {
namespace {

const char kPurpose[] = "nimbrel-update-v1";
const char kFileKind[] = "file";
const char kFolderKind[] = "folder";
constexpr std::size_t kDigestBytes = 32;

// Four bytes of big-endian length come first, then the field. For example, "file" becomes 00 00 00
// 04 and its four letters, so no field can run into the next.
void appendField(std::string& out, const std::string& field) {
  const uint32_t n = static_cast<uint32_t>(field.size());
  out += static_cast<char>(n >> 24);
  out += static_cast<char>(n >> 16);
  out += static_cast<char>(n >> 8);
  out += static_cast<char>(n);
  out += field;
}

bool readField(const std::string& in, std::size_t& at, std::string& field) {
  // at never exceeds in.size(), so these subtractions cannot wrap. Both checks stop a short input
  // or an oversized length from reading past the end.
  if (in.size() - at < 4) return false;
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n = (n << 8) | static_cast<unsigned char>(in[at + i]);
  at += 4;
  if (in.size() - at < n) return false;
  field = in.substr(at, n);
  at += n;
  return true;
}

// Every '/'-separated name must be non-empty and not "." or "..". So "a/b" passes, while "/a",
// "a/", "a//b" and "a/../b" do not.
bool validPath(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path.find('/', start);
    const std::string name = path.substr(start, end == std::string::npos ? end : end - start);
    if (name.empty() || name == "." || name == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

}  // namespace

bool UpdateManifest::add(const std::string& path, Item item, std::string& err) {
  if (!validPath(path)) {
    err = "bad path " + quoted(path) + " in the update";
    return false;
  }
  // emplace keeps an existing entry, so a second add of the same path fails.
  if (!items_.emplace(path, std::move(item)).second) {
    err = quoted(path) + " is in the update twice";
    return false;
  }
  return true;
}

bool UpdateManifest::addFile(const std::string& path, const std::string& sha256Hex,
                             std::string& err) {
  Item item;
  // Only 64 hex digits decode to exactly 32 bytes; odd-length or non-hex text already fails in
  // fromHex.
  if (!fromHex(sha256Hex, item.digest) || item.digest.size() != kDigestBytes) {
    err = "bad content hash for " + quoted(path);
    return false;
  }
  return add(path, std::move(item), err);
}

bool UpdateManifest::addFolder(const std::string& path, std::string& err) {
  Item item;
  item.folder = true;
  return add(path, std::move(item), err);
}

std::string UpdateManifest::signedBytes() const {
  std::string out;
  appendField(out, kPurpose);
  appendField(out, version_);
  for (const auto& [path, item] : items_) {
    // A folder's digest is empty, so its record ends with a zero length.
    appendField(out, item.folder ? kFolderKind : kFileKind);
    appendField(out, path);
    appendField(out, item.digest);
  }
  return out;
}

bool UpdateManifest::parse(const std::string& bytes, UpdateManifest& out, std::string& err) {
  UpdateManifest manifest;
  std::size_t at = 0;
  std::string purpose;
  if (!readField(bytes, at, purpose) || purpose != kPurpose ||
      !readField(bytes, at, manifest.version_)) {
    err = "the signed data is not an update manifest";
    return false;
  }
  std::string previous;
  // Records follow until the bytes end exactly; a partial record fails as cut short.
  while (at < bytes.size()) {
    std::string kind, path, digest;
    if (!readField(bytes, at, kind) || !readField(bytes, at, path) ||
        !readField(bytes, at, digest)) {
      err = "the update manifest is cut short";
      return false;
    }
    const bool folder = kind == kFolderKind;
    // Folders must carry an empty digest and files 32 bytes, and paths must rise strictly. So a
    // reordered or repeated path is rejected, and each manifest has a single byte form.
    if ((!folder && kind != kFileKind) || digest.size() != (folder ? 0 : kDigestBytes) ||
        (!manifest.items_.empty() && path <= previous)) {
      err = "the update manifest is not in its canonical form";
      return false;
    }
    Item item;
    item.folder = folder;
    item.digest = digest;
    if (!manifest.add(path, std::move(item), err)) return false;
    previous = path;
  }
  out = std::move(manifest);
  return true;
}

std::string UpdateManifest::firstDifference(const UpdateManifest& arrived) const {
  if (arrived.version_ != version_) {
    return "the version text " + quoted(arrived.version_) + " is not the signed " +
           quoted(version_);
  }
  auto s = items_.begin();
  auto a = arrived.items_.begin();
  while (s != items_.end() || a != arrived.items_.end()) {
    // Both item lists are walked by rising path, and a head path smaller than the other side's
    // exists on one side only. For signed {a, b} against arrived {a, c}, a matches, then b < c
    // reports b missing. An empty result means no difference.
    if (a == arrived.items_.end() || (s != items_.end() && s->first < a->first)) {
      return "the signed " + std::string(s->second.folder ? "folder " : "file ") +
             quoted(s->first) + " is missing";
    }
    if (s == items_.end() || a->first < s->first) {
      return quoted(a->first) + " is not part of the signed update";
    }
    if (s->second.folder != a->second.folder) {
      return quoted(a->first) + " was signed as a " + (s->second.folder ? "folder" : "file") +
             " but arrived as a " + (a->second.folder ? "folder" : "file");
    }
    if (s->second.digest != a->second.digest) {
      return "the content of " + quoted(a->first) + " is not the signed content";
    }
    ++s;
    ++a;
  }
  return {};
}

}  // namespace vxa
