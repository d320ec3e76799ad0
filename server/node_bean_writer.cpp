#include "server/node_bean_writer.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <string_view>

#include "server/answer_writer.h"

namespace vxa {

namespace {

constexpr std::string_view kString = "java.lang.String";
constexpr std::string_view kInteger = "java.lang.Integer";
constexpr std::string_view kLong = "java.lang.Long";
constexpr std::string_view kBoolean = "java.lang.Boolean";
constexpr std::string_view kDate = "java.util.Date";

// Writes members of one bean into out.
class Members {
 public:
  explicit Members(std::string& out) : out_(out) {}

  void add(std::string_view name, std::string_view type, std::string_view value) {
    AnswerWriter::appendMember(out_, AnswerWriter::kArrayMemberIndent, name, type, value);
  }
  void text(std::string_view name, std::string_view value) { add(name, kString, value); }
  void integer(std::string_view name, int64_t value) { number(name, kInteger, value); }
  void longValue(std::string_view name, int64_t value) { number(name, kLong, value); }
  void boolean(std::string_view name, bool value) { add(name, kBoolean, value ? "true" : "false"); }
  // Seconds since 1970, clamped into a signed 32-bit count.
  void date(std::string_view name, int64_t seconds) {
    number(name, kDate, std::clamp<int64_t>(seconds, INT32_MIN, INT32_MAX));
  }

 private:
  void number(std::string_view name, std::string_view type, int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    add(name, type, std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }

  std::string& out_;
};

}  // namespace

NodeBeanWriter::NodeBeanWriter(const AccountRecord& owner)
    : ownerId_(std::to_string(owner.id)), ownerLogin_(owner.login), ownerEmail_(owner.email) {}

void NodeBeanWriter::append(const NodeRecord& n, std::string& out) const {
  AnswerWriter::appendBeanOpen(out, kBeanName, AnswerWriter::kArrayBeanIndent);
  Members m(out);
  m.text("name", n.name);
  m.integer("fid", n.fid);
  m.add("creatorID", kInteger, ownerId_);
  m.text("creator", ownerLogin_);
  m.text("description", n.description);
  m.integer("parentFID", n.parentFid);
  m.date("creationDate", n.created);
  m.boolean("subscribed", false);
  m.boolean("upToDate", n.upToDate);
  m.integer("usersVersion", n.heldVersion);
  m.integer("currentVersion", n.version);
  m.longValue("fileSize", n.size);
  m.boolean("lockState", n.locked);
  m.boolean("notification", false);
  m.integer("nodeType", n.nodeType);
  m.integer("authority", 1);
  if (!ownerEmail_.empty()) m.text("creatorEmail", ownerEmail_);
  if (!n.publisher.empty()) m.text("machineID", n.publisher);
  if (!n.contentHash.empty()) m.text("contentHash", n.contentHash);
  if (n.locked) {
    m.add("lockUserUD", kInteger, ownerId_);
    m.text("lockUser", ownerLogin_);
    m.text("lockLocation", n.lockMachine);
    m.date("lockDate", n.lockDate);
  }
  AnswerWriter::appendBeanClose(out, AnswerWriter::kArrayBeanIndent);
}

std::string NodeBeanWriter::array(const std::vector<NodeRecord>& nodes) const {
  std::string out = AnswerWriter::arrayHead(kBeanName, nodes.size());
  for (const NodeRecord& n : nodes) append(n, out);
  out += AnswerWriter::kArrayTail;
  return out;
}

}  // namespace vxa
