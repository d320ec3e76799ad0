#pragma once
// NodeTableDecoder: a node list answer (getChildNodes, getDescendantNodes)
// decoded into a NodeTable, with the same rules and conversions as
// NodeArrayDecoder; members the table does not keep are skipped. Meant to
// be fed the answer as it arrives (BeanXmlParser::feed), so that no copy of
// the whole text is ever held.

#include <optional>
#include <string_view>

#include "siteapi/bean_decoders.h"
#include "siteapi/node_table.h"

namespace vxa {

class NodeTableDecoder : public NodeListDecoder {
 public:
  // nullopt when the answer had no "array" element.
  std::optional<NodeTable>& table() { return table_; }

 protected:
  void onArray(int announced) override;
  void onNode() override;
  void onNodeValue(NodeMember member, std::string_view value) override;

 private:
  std::optional<NodeTable> table_;
  NodeRow* current_ = nullptr;
};

}  // namespace vxa
