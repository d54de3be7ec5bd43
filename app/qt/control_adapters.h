#pragma once

#include "flow/controls.h"

class QLineEdit;
class QProgressBar;
class QWidget;

namespace app::qt {

class MainWindow;
class PortListBox;

// The main scheme's controls over the window's widgets. Everything runs on the window
// thread, so each operation has taken effect when it returns. Texts cross as code page 1251.
template <class Interface>
class WidgetControl : public Interface {
 public:
  explicit WidgetControl(QWidget* widget) : widget_(widget) {}
  void setVisible(bool visible) override;
  void setEnabled(bool enabled) override;

 protected:
  QWidget* widget_;
};

class LineEditControl : public WidgetControl<TextControl> {
 public:
  explicit LineEditControl(QLineEdit* edit);
  // Replaces the whole text; the caret stays where it was.
  void setText(const std::string& text) override;
  std::string text() const override;

 private:
  QLineEdit* edit_;
};

class PortListAdapter : public WidgetControl<PortListControl> {
 public:
  explicit PortListAdapter(PortListBox* list);
  void addEntry(const std::string& text) override;

 private:
  PortListBox* list_;
};

class ProgressAdapter : public WidgetControl<ProgressControl> {
 public:
  explicit ProgressAdapter(QProgressBar* bar);
  void setPosition(int position) override;

 private:
  QProgressBar* bar_;
};

class WindowAdapter : public WindowControl {
 public:
  explicit WindowAdapter(MainWindow& window) : window_(window) {}
  void setEnabled(bool enabled) override;
  void close() override;

 private:
  MainWindow& window_;
};

// Every control the main scheme drives, over one window.
class WindowAdapters {
 public:
  explicit WindowAdapters(MainWindow& window);
  WindowControls controls();

 private:
  WindowAdapter mainWindow_;
  WidgetControl<Control> writeButton_;
  LineEditControl statusEdit_;
  PortListAdapter portList_;
  ProgressAdapter uploadProgress_;
  WidgetControl<Control> editionLabel_;
  LineEditControl crcEdit_;
  WidgetControl<Control> okButton_;
  WidgetControl<Control> successLabel_;
  WidgetControl<Control> errorLabel_;
  WidgetControl<Control> errorImage_;
  WidgetControl<Control> retryHintLabel_;
};

}  // namespace app::qt
