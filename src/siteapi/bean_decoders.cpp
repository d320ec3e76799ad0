/*
 * Turns the member names and values reported by BeanXmlParser into typed results. A table of
 * NodeObject member pointers, indexed by NodeMember, lets one name lookup and one store function
 * serve both the single-node and the node-array decoders. The converters read values as C parsing
 * does, with saturation. NodeListDecoder tracks bean nesting and the first array, so only
 * NodeObject beans within the announced count reach its subclass. NodeArrayDecoder appends one
 * record per such bean and an end record when the document ends.
 */
#include "siteapi/bean_decoders.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <limits>

#include "siteapi/utf8_text.h"

namespace vxa {

namespace {

// One NodeObject member and where its value goes, in NodeMember order.
struct NodeField {
  // Each entry sets exactly one of the four pointers; storeNodeMember tries text, then integer,
  // then wide, and falls back to flag.
  std::string_view name;
  std::optional<std::string> NodeObject::*text;
  int32_t NodeObject::*integer;
  bool NodeObject::*flag;
  int64_t NodeObject::*wide = nullptr;
};

// Entries must stay in NodeMember order, because the enum value is the index into this table.
const NodeField kNodeFields[] = {
    {"name", &NodeObject::name, nullptr, nullptr},
    {"fid", nullptr, &NodeObject::fid, nullptr},
    {"creatorID", nullptr, &NodeObject::creatorID, nullptr},
    {"creator", &NodeObject::creator, nullptr, nullptr},
    {"creatorEmail", &NodeObject::creatorEmail, nullptr, nullptr},
    {"description", &NodeObject::description, nullptr, nullptr},
    {"iconUrl", &NodeObject::iconUrl, nullptr, nullptr},
    {"parentFID", nullptr, &NodeObject::parentFID, nullptr},
    {"creationDate", nullptr, &NodeObject::creationDate, nullptr},
    {"subscribed", nullptr, nullptr, &NodeObject::subscribed},
    {"upToDate", nullptr, nullptr, &NodeObject::upToDate},
    {"usersVersion", nullptr, &NodeObject::usersVersion, nullptr},
    {"lockUserUD", nullptr, &NodeObject::lockUserUD, nullptr},
    {"lockUser", &NodeObject::lockUser, nullptr, nullptr},
    {"lockState", nullptr, nullptr, &NodeObject::lockState},
    {"lockLocation", &NodeObject::lockLocation, nullptr, nullptr},
    {"location", &NodeObject::location, nullptr, nullptr},
    {"machineID", &NodeObject::machineID, nullptr, nullptr},
    {"lockDate", nullptr, &NodeObject::lockDate, nullptr},
    {"lockIconUrl", &NodeObject::lockIconUrl, nullptr, nullptr},
    {"notification", nullptr, nullptr, &NodeObject::notification},
    {"iconName", &NodeObject::iconName, nullptr, nullptr},
    {"billingID", nullptr, &NodeObject::billingID, nullptr},
    {"nodeType", nullptr, &NodeObject::nodeType, nullptr},
    {"authority", nullptr, &NodeObject::authority, nullptr},
    {"currentVersion", nullptr, &NodeObject::currentVersion, nullptr},
    {"fileSize", nullptr, nullptr, nullptr, &NodeObject::fileSize},
    {"contentHash", &NodeObject::contentHash, nullptr, nullptr},
};
// This catches a table and enum of different lengths, but not two entries swapped.
static_assert(std::size(kNodeFields) == static_cast<size_t>(NodeMember::None));

bool is(std::string_view a, std::string_view b) { return BeanXmlParser::namesMatch(a, b); }

}  // namespace

NodeMember nodeMemberNamed(std::string_view memberName) {
  // Linear search where the first match wins, so "FID" and "fid" both give Fid.
  for (size_t i = 0; i < std::size(kNodeFields); ++i)
    if (BeanXmlParser::namesMatch(memberName, kNodeFields[i].name)) return static_cast<NodeMember>(i);
  return NodeMember::None;
}

void storeNodeMember(NodeObject& node, NodeMember member, std::string_view value) {
  // None equals the table size, so it must be caught before indexing; its value is dropped.
  if (member == NodeMember::None) return;
  const NodeField& f = kNodeFields[static_cast<size_t>(member)];
  if (f.text) node.*f.text = std::string(value);
  else if (f.integer) node.*f.integer = valueToInt32(value);
  else if (f.wide) node.*f.wide = valueToInt64(value);
  else node.*f.flag = valueToBool(value);
}

int32_t valueToInt32(std::string_view value) {
  // Leading whitespace is skipped and anything after the digits is ignored, e.g. " -42abc" gives
  // -42.
  size_t i = 0;
  while (i < value.size() && std::isspace(static_cast<unsigned char>(value[i]))) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  int64_t v = 0;
  for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
    v = v * 10 + (value[i] - '0');
    // Accumulation stops once past 2^32, far below int64 overflow, and the clamp below saturates,
    // e.g. "99999999999" gives 2147483647.
    if (v > int64_t{1} << 32) break;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

int64_t valueToInt64(std::string_view value) {
  // strtoll needs a terminated text; a short value is copied to the stack.
  char local[64];
  // A value of up to 63 bytes fits with its terminator; longer values go through a temporary
  // string.
  if (value.size() < sizeof local) {
    value.copy(local, value.size());
    local[value.size()] = '\0';
    return std::strtoll(local, nullptr, 10);
  }
  return std::strtoll(std::string(value).c_str(), nullptr, 10);
}

double valueToDouble(std::string_view value) {
  return std::strtod(std::string(value).c_str(), nullptr);
}

// Only a leading lowercase "f" means false: "false" is false, while "False", "0" and the empty
// value are true.
bool valueToBool(std::string_view value) { return value.empty() || value.front() != 'f'; }

double valueToQuota(std::string_view value) {
  const double v = valueToDouble(value);
  // strtod accepts texts such as "nan", which map to kUnsetInteger.
  if (std::isnan(v)) return kUnsetInteger;
  // -2^63, and the largest double below 2^63.
  constexpr double kLowest = -9223372036854775808.0;
  constexpr double kHighest = 9223372036854774784.0;
  // Example: "1e30" becomes 9223372036854774784, so a later conversion to a 64-bit integer stays
  // in range.
  return std::clamp(v, kLowest, kHighest);
}

void MemberDecoder::onText(std::string_view element, std::string_view text) {
  if (is(element, "name")) {
    // memberName_ persists, so each value is paired with the most recent name element, even one
    // from an earlier bean.
    memberName_.assign(text.substr(0, kMemberNameLimit));
    onMemberName(memberName_);
  } else if (is(element, "value")) {
    onMemberValue(memberName_, text);
  }
}

void ExceptionDecoder::collect(std::string_view memberName, std::string_view value, std::string* message) {
  if (is(memberName, "message") || is(memberName, "wrappedExceptionMessage"))
    message->assign(value.substr(0, utf8CutLength(value, kMessageLimit)));
}

void ExceptionDecoder::onMemberValue(std::string_view memberName, std::string_view value) {
  collect(memberName, value, &message_);
}

void TextDecoder::onText(std::string_view element, std::string_view text) {
  // Each value element overwrites text_, so the last one wins; with none, text_ stays nullopt and
  // integer() gives nullopt.
  if (is(element, "value")) text_ = std::string(text);
}

std::optional<int32_t> TextDecoder::integer() const {
  if (!text_) return std::nullopt;
  return valueToInt32(*text_);
}

// The member is looked up once per name and reused for the value that follows.
void NodeDecoder::onMemberName(std::string_view memberName) { member_ = nodeMemberNamed(memberName); }

void NodeDecoder::onMemberValue(std::string_view, std::string_view value) {
  storeNodeMember(node_, member_, value);
}

void NodeListDecoder::onStartElement(std::string_view name) {
  if (is(name, "array")) {
    // A later array neither resets count_ nor calls onArray again.
    if (array_) return;  // only the first array counts
    // A missing or non-numeric length converts to 0, and a negative one is taken as 0, so no beans
    // are accepted.
    const int length = valueToInt32(attribute("length"));
    announced_ = length > 0 ? length : 0;
    array_ = true;
    count_ = 0;
    onArray(announced_);
    return;
  }
  if (!is(name, "bean")) return;
  // depth_ counts every open bean, node or not, so the node's own end tag can be told apart from
  // those of nested beans.
  ++depth_;
  // Example: a length of 2 with three NodeObject beans takes only the first two.
  if (array_ && count_ < announced_ && is(attribute("name"), kNodeBeanName)) {
    inNode_ = true;
    nodeDepth_ = depth_;
    ++count_;
    onNode();
  }
}

void NodeListDecoder::onEndElement(std::string_view name) {
  if (!is(name, "bean")) return;
  // Only the end tag at the node's own depth closes it; beans nested inside leave inNode_ set.
  if (inNode_ && depth_ == nodeDepth_) inNode_ = false;
  // The guard keeps unmatched end tags from pushing depth_ below zero.
  if (depth_ > 0) --depth_;
}

void NodeListDecoder::onMemberName(std::string_view memberName) { member_ = nodeMemberNamed(memberName); }

void NodeListDecoder::onMemberValue(std::string_view memberName, std::string_view value) {
  // The exception message is collected from every member, inside a node or not.
  ExceptionDecoder::collect(memberName, value, &message_);
  // member_ comes from the latest name element and may be None; values outside a node are not
  // handed on.
  if (inNode_) onNodeValue(member_, value);
}

void NodeArrayDecoder::onArray(int announced) {
  // Emplacing makes nodes() non-empty even with no beans. The reserve is capped at one slot per 60
  // document bytes plus the end record, e.g. an announced 1000000 with a 6000-byte document
  // reserves 101.
  nodes_.emplace();
  // Room for the announced records, but never more than the document
  // could hold: a NodeObject bean takes well over 60 characters.
  nodes_->reserve(std::min<size_t>(static_cast<size_t>(announced), documentSizeHint() / 60) + 1);
}

// current_ points into the vector and goes stale on the next emplace_back, but it is replaced at
// once, and values only go to the newest record.
void NodeArrayDecoder::onNode() { current_ = &nodes_->emplace_back(); }

void NodeArrayDecoder::onNodeValue(NodeMember member, std::string_view value) {
  // This runs only while inNode_ is set, which happens only after onNode has set current_.
  storeNodeMember(*current_, member, value);
}

void NodeArrayDecoder::onDocumentEnd() {
  current_ = nullptr;
  // Appended only when an array was seen; a document without one leaves nodes_ nullopt.
  if (nodes_) nodes_->emplace_back();  // the end record
}

void SessionDecoder::onMemberValue(std::string_view memberName, std::string_view value) {
  // adminSession is true only for a value that matches "true".
  if (is(memberName, "machineid")) session_.machineId = std::string(value);
  else if (is(memberName, "sessionid")) session_.sessionId = std::string(value);
  else if (is(memberName, "jsessionid")) session_.jsessionId = std::string(value);
  else if (is(memberName, "adminSession")) session_.adminSession = is(value, "true");
}

void AccountDecoder::onMemberValue(std::string_view memberName, std::string_view value) {
  // account_ is null after takeAccount, so parsing must finish before the account is taken.
  UserAccountObject& a = *account_;
  auto text = [&](const char* member, std::optional<std::string>& field) {
    if (!is(memberName, member)) return false;
    field = std::string(value);
    return true;
  };
  auto integer = [&](const char* member, int32_t& field) {
    if (!is(memberName, member)) return false;
    field = valueToInt32(value);
    return true;
  };
  auto quota = [&](const char* member, double& field) {
    if (!is(memberName, member)) return false;
    field = valueToQuota(value);
    return true;
  };
  // Flags land in int32 fields as 0 or 1, through valueToBool.
  auto flag = [&](const char* member, int32_t& field) {
    if (!is(memberName, member)) return false;
    field = valueToBool(value) ? 1 : 0;
    return true;
  };
  // The || chain stops at the first matching member name, so each value fills at most one field,
  // and unknown names fill none.
  text("loginid", a.loginid) || text("password", a.password) ||
      text("firstName", a.firstName) || text("lastName", a.lastName) ||
      text("emailAddress", a.emailAddress) || integer("publishMode", a.publishMode) ||
      integer("viruravedQuota", a.viruravedQuota) || quota("totalQuota", a.totalQuota) ||
      quota("quotaUsed", a.quotaUsed) || quota("quotaAvailable", a.quotaAvailable) ||
      flag("promptToLockFiles", a.promptToLockFiles) || flag("accountState", a.accountState) ||
      integer("accountExpirationDate", a.accountExpirationDate) ||
      flag("paidAccount", a.paidAccount) || integer("accountType", a.accountType) ||
      integer("userCount", a.userCount) || integer("uid", a.userid);
}

void TicketDecoder::onMemberValue(std::string_view memberName, std::string_view value) {
  // Any other member is ignored.
  if (is(memberName, "requestID")) ticket_.requestId = std::string(value);
  else if (is(memberName, "fileName")) ticket_.fileName = std::string(value);
}

}  // namespace vxa
