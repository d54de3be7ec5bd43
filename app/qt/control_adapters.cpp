/*
 * Carries the flow's calls on its control interfaces over to Qt widgets, converting texts between
 * code page 1251 and Unicode on the way. WindowAdapters builds one adapter for each control of a
 * window and hands them out together. The adapters keep plain pointers and a reference, owning no
 * widget, so the window must outlive them.
 */
#include "app/qt/control_adapters.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app/qt/cp1251_text.h"
#include "app/qt/error_image.h"
#include "app/qt/main_window.h"
#include "app/qt/port_list_box.h"

namespace app::qt {

template <class Interface>
void WidgetControl<Interface>::setVisible(bool visible) {
  widget_->setVisible(visible);
}

template <class Interface>
void WidgetControl<Interface>::setEnabled(bool enabled) {
  // The toolkit would hand the focus on to the next control as if the operator had tabbed
  // there, which selects the status line's whole text; the focus just goes instead.
  QWidget* focus = QApplication::focusWidget();
  // Focus is dropped before the widget is disabled, as disabling is what moves it on. The ancestor
  // test covers a control whose inner child holds the focus.
  if (!enabled && focus && (focus == widget_ || widget_->isAncestorOf(focus))) focus->clearFocus();
  widget_->setEnabled(enabled);
}

// The member templates are defined in this source only, so an interface not instantiated here
// would fail to link elsewhere.
template class WidgetControl<Control>;
template class WidgetControl<TextControl>;
template class WidgetControl<PortListControl>;
template class WidgetControl<ProgressControl>;

LineEditControl::LineEditControl(QLineEdit* edit) : WidgetControl(edit), edit_(edit) {}

void LineEditControl::setText(const std::string& text) {
  // QLineEdit puts the caret at the end on setText, hence the save and restore. With the caret at
  // 10 and a new text of 4 characters it ends at 4.
  const int caret = edit_->cursorPosition();
  edit_->setText(fromCp1251(text));
  edit_->setCursorPosition(caret);
}

std::string LineEditControl::text() const {
  return toCp1251(edit_->text());
}

PortListAdapter::PortListAdapter(PortListBox* list) : WidgetControl(list), list_(list) {}

void PortListAdapter::addEntry(const std::string& text) {
  list_->addEntry(fromCp1251(text));
}

ProgressAdapter::ProgressAdapter(QProgressBar* bar) : WidgetControl(bar), bar_(bar) {}

void ProgressAdapter::setPosition(int position) {
  // QProgressBar ignores a value outside its range, leaving the bar where it was.
  bar_->setValue(position);
}

void WindowAdapter::setEnabled(bool enabled) {
  window_.setEnabled(enabled);
}

void WindowAdapter::close() {
  window_.close();
}

WindowAdapters::WindowAdapters(MainWindow& window)
    : mainWindow_(window),
      writeButton_(window.controls().writeButton),
      statusEdit_(window.controls().statusEdit),
      portList_(window.controls().portList),
      uploadProgress_(window.controls().uploadProgress),
      editionLabel_(window.controls().editionLabel),
      crcEdit_(window.controls().crcEdit),
      okButton_(window.controls().okButton),
      successLabel_(window.controls().successLabel),
      errorLabel_(window.controls().errorLabel),
      errorImage_(window.controls().errorImage),
      retryHintLabel_(window.controls().retryHintLabel) {}

WindowControls WindowAdapters::controls() {
  // Filled by position: several neighbours share one type, so a swap would still compile and drive
  // the wrong widget. The result refers to these adapters, which must outlive its users.
  return {mainWindow_, writeButton_, statusEdit_,   portList_,   uploadProgress_, editionLabel_,
          crcEdit_,    okButton_,    successLabel_, errorLabel_, errorImage_,     retryHintLabel_};
}

}  // namespace app::qt
