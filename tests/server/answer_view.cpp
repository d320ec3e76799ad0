/*
 * Parses an answer once, in the constructor, into maps from member name to text, so the accessors
 * only look things up. A "bean" child of the root fills the single bean. An "array" child fills
 * the list of beans and the length taken from its attribute.
 */
#include "answer_view.h"

#include <pugixml.hpp>

#include <cstdlib>

namespace vxa::test {

namespace {

Members readMembers(const pugi::xml_node& bean) {
  Members out;
  for (pugi::xml_node m : bean.children("member")) {
    // A repeated member name keeps its last value.
    out[m.child("name").child_value()] = m.child("value").child_value();
  }
  return out;
}

}  // namespace

AnswerView::AnswerView(const std::string& text) : text_(text) {
  pugi::xml_document doc;
  // When parsing fails, the document is empty, so every lookup below finds nothing and the maps
  // stay empty.
  wellFormed_ = static_cast<bool>(doc.load_buffer(text.data(), text.size()));
  pugi::xml_node root = doc.child("newobject");
  if (pugi::xml_node array = root.child("array")) {
    // atoi gives 0 when the attribute is absent, so an array without a length reads as 0, not -1.
    arrayLength_ = std::atoi(array.attribute("length").value());
    for (pugi::xml_node bean : array.children("bean")) nodes_.push_back(readMembers(bean));
  }
  if (pugi::xml_node bean = root.child("bean")) bean_ = readMembers(bean);
}

std::string AnswerView::message() const { return value("message"); }

std::string AnswerView::value(const std::string& name) const {
  auto it = bean_.find(name);
  return it == bean_.end() ? std::string() : it->second;
}

Members AnswerView::node(const std::string& name) const {
  for (const Members& m : nodes_) {
    auto it = m.find("name");
    // The first bean whose "name" member matches is returned.
    if (it != m.end() && it->second == name) return m;
  }
  return {};
}

}  // namespace vxa::test
