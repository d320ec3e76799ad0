#pragma once
// NodeTable: a node list answer held compactly, for a tree of a hundred
// thousand nodes and more. Each node keeps only the members the engine's
// server pass reads (its downloads included); every text is kept once in
// a TextPool, names and lock locations interned. A member that did not
// come keeps the value a NodeObject starts with.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "siteapi/node_object.h"
#include "siteapi/text_pool.h"

namespace vxa {

struct NodeRow {
  int32_t fid = -1;
  int32_t parentFID = -1;
  int32_t nodeType = 0;
  int32_t creationDate = 0;
  int32_t currentVersion = -1;
  bool upToDate = false;
  bool lockState = false;
  int64_t fileSize = -1;
  // Ids in the table's texts (TextPool::kAbsent: the member did not come).
  uint32_t name = TextPool::kAbsent;
  uint32_t contentHash = TextPool::kAbsent;
  uint32_t lockLocation = TextPool::kAbsent;
};

class NodeTable {
 public:
  size_t size() const { return rows_.size(); }
  const NodeRow& row(size_t i) const { return rows_[i]; }
  const std::vector<NodeRow>& rows() const { return rows_; }
  // The text of an id of a row; nullopt for TextPool::kAbsent.
  std::optional<std::string_view> text(uint32_t id) const {
    if (id == TextPool::kAbsent) return std::nullopt;
    return texts_.text(id);
  }
  // Row i as a NodeObject: the kept members, the others as a NodeObject
  // starts.
  NodeObject nodeObject(size_t i) const;

  // For the decoder: a new row, and the texts its ids name.
  NodeRow& addRow() { return rows_.emplace_back(); }
  void reserve(size_t rows) { rows_.reserve(rows); }
  TextPool& texts() { return texts_; }

 private:
  std::vector<NodeRow> rows_;
  TextPool texts_;
};

}  // namespace vxa
