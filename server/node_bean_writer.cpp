/*
 * Writes NodeObject beans for node list answers, either into a string or into a length counter.
 * Both go through one template, so the length measured and the text appended come from the same
 * code. Each member's fixed text around its value is cut once from AnswerWriter's own output and
 * kept in a shared NodeMembers. A bean is then its open line, three appends per member and its
 * close line. The owner's id, login and email are prepared once per writer and reused for every
 * bean.
 */
#include "server/node_bean_writer.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <string_view>

#include "server/answer_writer.h"
#include "server/text_length.h"

namespace vxa {

namespace {

// The type names written beside each member; a kDate member's value is written as a plain number
// of seconds.
constexpr std::string_view kString = "java.lang.String";
constexpr std::string_view kInteger = "java.lang.Integer";
constexpr std::string_view kLong = "java.lang.Long";
constexpr std::string_view kBoolean = "java.lang.Boolean";
constexpr std::string_view kDate = "java.util.Date";

// The fixed text of one member around its value, made once from
// AnswerWriter::appendMember's own output, so that a bean is three appends
// per member instead of a dozen.
class MemberText {
 public:
  // The member is built with an empty value, so its last "</value>" sits exactly where a value's
  // text would begin. head_ + value + tail_ therefore gives the same text as appendMember would
  // give for that value.
  MemberText(std::string_view name, std::string_view type) {
    std::string whole;
    AnswerWriter::appendMember(whole, AnswerWriter::kArrayMemberIndent, name, type, "");
    const std::size_t cut = whole.rfind("</value>");
    head_ = whole.substr(0, cut);
    tail_ = whole.substr(cut);
  }
  // A text value, escaped.
  template <class Out>
  void text(Out& out, std::string_view value) const {
    out += head_;
    AnswerWriter::appendEscapedTo(out, value);
    out += tail_;
  }
  // A value that never needs escaping: digits, true or false.
  template <class Out>
  void plain(Out& out, std::string_view value) const {
    out += head_;
    out += value;
    out += tail_;
  }
  template <class Out>
  void number(Out& out, int64_t value) const {
    // 24 bytes hold any int64_t in decimal, which needs at most 19 digits and a sign, so to_chars
    // cannot run out of room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    plain(out, std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }
  template <class Out>
  void boolean(Out& out, bool value) const { plain(out, value ? "true" : "false"); }
  // Seconds since 1970, clamped into a signed 32-bit count.
  template <class Out>
  void date(Out& out, int64_t seconds) const {
    // For example, 3000000000 is written as 2147483647, and anything below -2147483648 is written
    // as -2147483648.
    number(out, std::clamp<int64_t>(seconds, INT32_MIN, INT32_MAX));
  }

 private:
  std::string head_;
  std::string tail_;
};

// Every member a NodeObject bean can have.
struct NodeMembers {
  // One MemberText per member, each split once when nodeMembers() first runs; the order of members
  // in a bean is set by write(), not by this list.
  MemberText name{"name", kString}, fid{"fid", kInteger}, creatorID{"creatorID", kInteger},
      creator{"creator", kString}, description{"description", kString}, parentFID{"parentFID", kInteger},
      creationDate{"creationDate", kDate}, subscribed{"subscribed", kBoolean}, upToDate{"upToDate", kBoolean},
      usersVersion{"usersVersion", kInteger}, currentVersion{"currentVersion", kInteger},
      fileSize{"fileSize", kLong}, lockState{"lockState", kBoolean}, notification{"notification", kBoolean},
      nodeType{"nodeType", kInteger}, authority{"authority", kInteger}, creatorEmail{"creatorEmail", kString},
      machineID{"machineID", kString}, contentHash{"contentHash", kString}, lockUserUD{"lockUserUD", kInteger},
      lockUser{"lockUser", kString}, lockLocation{"lockLocation", kString}, lockDate{"lockDate", kDate};
  // The bean's first and last lines.
  std::string beanOpen = [] {
    std::string line;
    AnswerWriter::appendBeanOpen(line, NodeBeanWriter::kBeanName, AnswerWriter::kArrayBeanIndent);
    return line;
  }();
  std::string beanClose = [] {
    std::string line;
    AnswerWriter::appendBeanClose(line, AnswerWriter::kArrayBeanIndent);
    return line;
  }();
};

// Built on the first call, once even under concurrent first calls, and shared by every writer
// after that.
const NodeMembers& nodeMembers() {
  static const NodeMembers members;
  return members;
}

}  // namespace

// Every node is written as created by the owner, and as locked by the owner when locked; the id is
// turned into text once here rather than once per bean.
NodeBeanWriter::NodeBeanWriter(const AccountRecord& owner)
    : ownerId_(std::to_string(owner.id)), ownerLogin_(owner.login), ownerEmail_(owner.email) {}

void NodeBeanWriter::append(const NodeRecord& node, std::string& out) const { write(node, out); }

// Runs the same write() into a TextLength, so the count follows every conditional member.
// NodeArrayStream adds these counts up to give the Content-Length before any text exists.
std::size_t NodeBeanWriter::measure(const NodeRecord& node) const {
  TextLength length;
  write(node, length);
  return length.size();
}

template <class Out>
void NodeBeanWriter::write(const NodeRecord& n, Out& out) const {
  const NodeMembers& m = nodeMembers();
  out += m.beanOpen;
  m.name.text(out, n.name);
  m.fid.number(out, n.fid);
  m.creatorID.plain(out, ownerId_);
  m.creator.text(out, ownerLogin_);
  m.description.text(out, n.description);
  m.parentFID.number(out, n.parentFid);
  m.creationDate.date(out, n.created);
  m.subscribed.boolean(out, false);
  m.upToDate.boolean(out, n.upToDate);
  m.usersVersion.number(out, n.heldVersion);
  m.currentVersion.number(out, n.version);
  m.fileSize.number(out, n.size);
  m.lockState.boolean(out, n.locked);
  m.notification.boolean(out, false);
  m.nodeType.number(out, n.nodeType);
  // authority is always 1, and subscribed and notification are always false, whatever the node.
  m.authority.number(out, 1);
  if (!ownerEmail_.empty()) m.creatorEmail.text(out, ownerEmail_);
  if (!n.publisher.empty()) m.machineID.text(out, n.publisher);
  if (!n.contentHash.empty()) m.contentHash.text(out, n.contentHash);
  if (n.locked) {
    m.lockUserUD.plain(out, ownerId_);
    m.lockUser.text(out, ownerLogin_);
    m.lockLocation.text(out, n.lockMachine);
    m.lockDate.date(out, n.lockDate);
  }
  out += m.beanClose;
}

// Builds the whole answer in memory; getNode uses it for its one-element array.
std::string NodeBeanWriter::array(const std::vector<NodeRecord>& nodes) const {
  std::string out = AnswerWriter::arrayHead(kBeanName, nodes.size());
  for (const NodeRecord& n : nodes) append(n, out);
  out += AnswerWriter::kArrayTail;
  return out;
}

}  // namespace vxa
