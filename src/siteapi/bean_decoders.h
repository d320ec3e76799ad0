#pragma once
// The decoders of the site API answers: each is a BeanXmlParser whose
// callbacks fill one kind of result. Member decoders remember the text of
// the last "name" element (the member name, cut at 375 characters) and store
// the text of each "value" element into the field whose member name matches
// it without regard to letter case. Construct, parse(answer), take the
// result; the result belongs to the caller.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "siteapi/bean_xml_parser.h"
#include "siteapi/login_session.h"
#include "siteapi/node_object.h"
#include "siteapi/retrieve_ticket.h"
#include "siteapi/user_account_object.h"

namespace vxa {

// Fills member values through onMemberValue.
class MemberDecoder : public BeanXmlParser {
 public:
  static constexpr size_t kMemberNameLimit = 375;

 protected:
  void onText(std::string_view element, std::string_view text) override;
  virtual void onMemberName(std::string_view /*memberName*/) {}
  virtual void onMemberValue(std::string_view memberName, std::string_view value) = 0;

 private:
  std::string memberName_;
};

// The server exception: the value of the last member "message" or
// "wrappedExceptionMessage", cut to at most 1023 bytes without splitting a
// UTF-8 character.
class ExceptionDecoder : public MemberDecoder {
 public:
  static constexpr size_t kMessageLimit = 1023;
  const std::string& message() const { return message_; }
  // True when the answer carries a non-empty exception message.
  bool isException() const { return !message_.empty(); }

  // The rule above for one member value: a message member replaces
  // *message, others leave it alone. Shared with the decoders that take
  // the exception message in the same scan as their result.
  static void collect(std::string_view memberName, std::string_view value, std::string* message);

 protected:
  void onMemberValue(std::string_view memberName, std::string_view value) override;

 private:
  std::string message_;
};

// The text of the last "value" element, whatever its member, and the same
// converted as atoi does.
class TextDecoder : public BeanXmlParser {
 public:
  const std::optional<std::string>& text() const { return text_; }
  std::optional<int32_t> integer() const;

 protected:
  void onText(std::string_view element, std::string_view text) override;

 private:
  std::optional<std::string> text_;
};
using IntegerDecoder = TextDecoder;

// The members of a NodeObject bean, in the order of NodeObject's fields.
enum class NodeMember {
  Name, Fid, CreatorID, Creator, CreatorEmail, Description, IconUrl, ParentFID, CreationDate,
  Subscribed, UpToDate, UsersVersion, LockUserUD, LockUser, LockState, LockLocation, Location,
  MachineID, LockDate, LockIconUrl, Notification, IconName, BillingID, NodeType, Authority,
  CurrentVersion, FileSize, ContentHash,
  None,  // a member name of no NodeObject field
};
// The member that a member name (any letter case) stands for.
NodeMember nodeMemberNamed(std::string_view memberName);
// Stores a member value into its field of node, converted as the decoders do.
void storeNodeMember(NodeObject& node, NodeMember member, std::string_view value);

// One NodeObject filled from every member of the answer.
class NodeDecoder : public MemberDecoder {
 public:
  NodeObject& node() { return node_; }

 protected:
  void onMemberName(std::string_view memberName) override;
  void onMemberValue(std::string_view memberName, std::string_view value) override;

 private:
  NodeObject node_;
  NodeMember member_ = NodeMember::None;
};

// The NodeObject beans of the first "array" element, handed to a subclass
// that keeps them. Beans beyond the announced length, beans before the
// array, members outside a NodeObject bean and later "array" elements are
// ignored. The server exception message is taken in the same scan, as
// ExceptionDecoder takes it.
class NodeListDecoder : public MemberDecoder {
 public:
  static constexpr std::string_view kNodeBeanName = "viruraved.xmlsiteapi2.remoteobjects.NodeObject";

  // True once the answer had an "array" element.
  bool hasArray() const { return array_; }
  // The number of beans decoded.
  int count() const { return count_; }
  const std::string& message() const { return message_; }

 protected:
  // The array starts, announcing `announced` beans (never negative).
  virtual void onArray(int announced) = 0;
  // A NodeObject bean of the array starts; its member values follow.
  virtual void onNode() = 0;
  // A member value of the current bean (member None included).
  virtual void onNodeValue(NodeMember member, std::string_view value) = 0;

  void onStartElement(std::string_view name) override;
  void onEndElement(std::string_view name) override;
  void onMemberName(std::string_view memberName) override;
  void onMemberValue(std::string_view memberName, std::string_view value) override;

 private:
  bool array_ = false;
  int announced_ = 0;
  int count_ = 0;
  bool inNode_ = false;
  int depth_ = 0;
  int nodeDepth_ = 0;
  NodeMember member_ = NodeMember::None;
  std::string message_;
};

// The beans as NodeObject records, followed by the end record (fid -1).
// Records are made as beans arrive (room is reserved for no more than the
// document could hold), so an announced length alone never makes a large
// allocation; when fewer beans come than announced, the end record follows
// the last one.
class NodeArrayDecoder : public NodeListDecoder {
 public:
  // nullopt when the answer had no "array" element.
  std::optional<std::vector<NodeObject>>& nodes() { return nodes_; }

 protected:
  void onArray(int announced) override;
  void onNode() override;
  void onNodeValue(NodeMember member, std::string_view value) override;
  void onDocumentEnd() override;

 private:
  std::optional<std::vector<NodeObject>> nodes_;
  NodeObject* current_ = nullptr;
};

class SessionDecoder : public MemberDecoder {
 public:
  LoginSession& session() { return session_; }

 protected:
  void onMemberValue(std::string_view memberName, std::string_view value) override;

 private:
  LoginSession session_;
};

class AccountDecoder : public MemberDecoder {
 public:
  AccountDecoder() : account_(std::make_unique<UserAccountObject>()) {}
  std::unique_ptr<UserAccountObject> takeAccount() { return std::move(account_); }

 protected:
  void onMemberValue(std::string_view memberName, std::string_view value) override;

 private:
  std::unique_ptr<UserAccountObject> account_;
};

class TicketDecoder : public MemberDecoder {
 public:
  RetrieveTicket& ticket() { return ticket_; }

 protected:
  void onMemberValue(std::string_view memberName, std::string_view value) override;

 private:
  RetrieveTicket ticket_;
};

// C-style conversions of member values: digits after an optional sign (0
// when there are none), saturating at the 32-bit range (valueToInt64: as
// strtoll, at the 64-bit range); booleans are true unless the value starts
// with "f".
int32_t valueToInt32(std::string_view value);
int64_t valueToInt64(std::string_view value);
double valueToDouble(std::string_view value);
bool valueToBool(std::string_view value);
// A quota (a java.lang.Long on the wire) read as valueToDouble does, then
// clamped into the range of a 64-bit integer, to which its users convert
// it; a value that is not a number leaves the quota absent (kUnsetInteger).
double valueToQuota(std::string_view value);

}  // namespace vxa
