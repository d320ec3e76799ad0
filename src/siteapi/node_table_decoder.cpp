/*
 * NodeListDecoder callbacks fill the table in order. onArray creates it, onNode appends a row and
 * points current_ at it, and onNodeValue stores each member into that row.
 */
#include "siteapi/node_table_decoder.h"

#include <algorithm>

namespace vxa {

void NodeTableDecoder::onArray(int announced) {
  // A further array element would replace the table made for an earlier one.
  table_.emplace();
  // As NodeArrayDecoder: never more room than the document could fill.
  table_->reserve(std::min<size_t>(static_cast<size_t>(announced), documentSizeHint() / 60));
}

// current_ is set again at each node, so the member values that follow always go to the newest
// row.
void NodeTableDecoder::onNode() { current_ = &table_->addRow(); }

void NodeTableDecoder::onNodeValue(NodeMember member, std::string_view value) {
  NodeRow& r = *current_;
  TextPool& texts = table_->texts();
  switch (member) {
    // Names and lock locations are interned, so repeated texts share one pool entry. Content
    // hashes are added as a new text each time.
    case NodeMember::Name: r.name = texts.intern(value); break;
    case NodeMember::Fid: r.fid = valueToInt32(value); break;
    case NodeMember::ParentFID: r.parentFID = valueToInt32(value); break;
    case NodeMember::NodeType: r.nodeType = valueToInt32(value); break;
    case NodeMember::CreationDate: r.creationDate = valueToInt32(value); break;
    case NodeMember::CurrentVersion: r.currentVersion = valueToInt32(value); break;
    case NodeMember::UpToDate: r.upToDate = valueToBool(value); break;
    case NodeMember::LockState: r.lockState = valueToBool(value); break;
    // The file size is the only member kept as a 64-bit number.
    case NodeMember::FileSize: r.fileSize = valueToInt64(value); break;
    case NodeMember::ContentHash: r.contentHash = texts.add(value); break;
    case NodeMember::LockLocation: r.lockLocation = texts.intern(value); break;
    default: break;  // not kept
  }
}

}  // namespace vxa
