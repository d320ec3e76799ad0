#pragma once
// The NodeObject bean of a node as its owner's machine sees it, written
// straight into the answer text, one bean at a time: node lists of any
// length are written piece by piece without holding the whole text.
//
// Members, in this order: name, fid, creatorID, creator, description,
// parentFID, creationDate, subscribed, upToDate, usersVersion,
// currentVersion, fileSize, lockState, notification, nodeType, authority;
// then creatorEmail (when the owner has one), machineID (the publisher of
// the current version), contentHash (files), and for a live lock
// lockUserUD, lockUser, lockLocation and lockDate.

#include <cstddef>
#include <string>
#include <vector>

#include "server/account_store.h"
#include "server/node_store.h"

namespace vxa {

class NodeBeanWriter {
 public:
  explicit NodeBeanWriter(const AccountRecord& owner);

  // Appends node's bean, as an element of an array answer, to out.
  void append(const NodeRecord& node, std::string& out) const;
  // The length append() gives node's bean, counted without writing it.
  std::size_t measure(const NodeRecord& node) const;
  // The whole array answer of nodes.
  std::string array(const std::vector<NodeRecord>& nodes) const;

  static constexpr const char* kBeanName = "NodeObject";

 private:
  template <class Out>
  void write(const NodeRecord& node, Out& out) const;

  std::string ownerId_;
  std::string ownerLogin_;
  std::string ownerEmail_;
};

}  // namespace vxa
