#pragma once
// The IconSink of the Qt backend: hands each change of the tray icon to the
// TrayWindow on the GUI thread, without waiting (the TrayIcon calls it with
// its record lock held, from any thread).

#include <memory>

#include "ui/icon_sink.h"

namespace vxa {

class GuiExecutor;
class TrayWindow;

class QtIconSink : public IconSink {
 public:
  // Both must outlive the sink's use; changes posted after the executor
  // closed are dropped.
  QtIconSink(std::shared_ptr<GuiExecutor> gui, TrayWindow& window);

  void addIcon(const IconRecord& record) override;
  void changeIcon(const IconImage* icon) override;
  void changeToolTip(const std::string& toolTip) override;
  void deleteIcon() override;

 private:
  std::shared_ptr<GuiExecutor> gui_;
  TrayWindow& window_;
};

}  // namespace vxa
