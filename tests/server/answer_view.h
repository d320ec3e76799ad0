#pragma once
// Reads an answer document with pugixml for the tests: the members of its
// bean, or the NodeObject beans of its array.

#include <map>
#include <string>
#include <vector>

namespace vxa::test {

using Members = std::map<std::string, std::string>;

class AnswerView {
 public:
  explicit AnswerView(const std::string& text);

  bool wellFormed() const { return wellFormed_; }
  // The "message" member; empty for a successful call.
  std::string message() const;
  // A member of the answer's single bean ("" when absent).
  std::string value(const std::string& name) const;
  bool has(const std::string& name) const { return bean_.count(name) != 0; }
  // The array's beans and its "length" attribute (-1 without an array).
  const std::vector<Members>& nodes() const { return nodes_; }
  int arrayLength() const { return arrayLength_; }
  // The node named name in the array (empty members when absent).
  Members node(const std::string& name) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  bool wellFormed_ = false;
  Members bean_;
  std::vector<Members> nodes_;
  int arrayLength_ = -1;
};

}  // namespace vxa::test
