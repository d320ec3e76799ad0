#pragma once
// An icon held by the TrayIcon. A backend subclasses it with its own image
// data; the tray logic only owns icons and hands them to its IconSink. The
// name says where the icon came from (a built-in frame or a file path).

#include <string>

namespace vxa {

class IconImage {
 public:
  explicit IconImage(std::string name) : name_(std::move(name)) {}
  virtual ~IconImage() = default;
  IconImage(const IconImage&) = delete;
  IconImage& operator=(const IconImage&) = delete;

  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

}  // namespace vxa
