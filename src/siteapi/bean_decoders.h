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

// One NodeObject filled from every member of the answer.
class NodeDecoder : public MemberDecoder {
 public:
  NodeObject& node() { return node_; }

 protected:
  void onMemberName(std::string_view memberName) override;
  void onMemberValue(std::string_view memberName, std::string_view value) override;

 private:
  NodeObject node_;
  int field_ = -1;
};

// The NodeObject beans of the first "array" element, followed by the end
// record (fid -1); count() is the number of beans decoded. Beans beyond the
// announced length, beans before the array, members outside a NodeObject
// bean and later "array" elements are ignored. Records are made as beans
// arrive (room is reserved for no more than the document could hold), so an
// announced length alone never makes a large allocation; when fewer beans
// come than announced, the end record follows the last one.
class NodeArrayDecoder : public MemberDecoder {
 public:
  bool parse(std::string_view document);
  // nullopt when the answer had no "array" element.
  std::optional<std::vector<NodeObject>>& nodes() { return nodes_; }
  int count() const { return count_; }

 protected:
  void onStartElement(std::string_view name) override;
  void onEndElement(std::string_view name) override;
  void onMemberName(std::string_view memberName) override;
  void onMemberValue(std::string_view memberName, std::string_view value) override;

 private:
  std::optional<std::vector<NodeObject>> nodes_;
  size_t documentLength_ = 0;
  int announced_ = 0;
  int count_ = 0;
  NodeObject* current_ = nullptr;
  int depth_ = 0;
  int currentDepth_ = 0;
  int field_ = -1;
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
// when there are none), saturating at the 32-bit range; booleans are true
// unless the value starts with "f".
int32_t valueToInt32(std::string_view value);
double valueToDouble(std::string_view value);
bool valueToBool(std::string_view value);
// A quota (a java.lang.Long on the wire) read as valueToDouble does, then
// clamped into the range of a 64-bit integer, to which its users convert
// it; a value that is not a number leaves the quota absent (kUnsetInteger).
double valueToQuota(std::string_view value);

}  // namespace vxa
