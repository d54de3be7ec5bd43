#include "app/qt/port_list_box.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>

namespace app::qt {

PortListBox::PortListBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  // Typed text is never added, completed or matched: only a choice from the list counts.
  setInsertPolicy(QComboBox::NoInsert);
  setCompleter(nullptr);
  setDuplicatesEnabled(true);
  // Enter in the edit field would pick an entry whose text was typed; typing chooses nothing.
  lineEdit()->installEventFilter(this);
  connect(this, &QComboBox::currentIndexChanged, this, &PortListBox::selectionChanged);
}

void PortListBox::addEntry(const QString& text) {
  // The list selects the first entry put into an empty list by itself; that is not a choice
  // of the operator's, so it is undone before anyone hears of it.
  const QSignalBlocker quiet(this);
  const int index = currentIndex();
  const QString edit = lineEdit()->text();
  const int cursor = lineEdit()->cursorPosition();
  addItem(text);
  if (currentIndex() != index) setCurrentIndex(index);
  if (lineEdit()->text() != edit) {
    lineEdit()->setText(edit);
    lineEdit()->setCursorPosition(cursor);
  }
}

bool PortListBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lineEdit() && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
  }
  return QComboBox::eventFilter(watched, event);
}

void PortListBox::selectionChanged(int index) {
  if (index < 0) return;
  // Reported after the list has finished changing, as a message of the window's own.
  QMetaObject::invokeMethod(
      this, [this, text = itemText(index)] { emit entryChosen(text); }, Qt::QueuedConnection);
}

}  // namespace app::qt
