#pragma once

#include <QComboBox>
#include <QString>

namespace app::qt {

// The port list: an editable drop-down whose entries stay in the order they were added.
// Adding an entry leaves the selection and the edit text alone; every change of the selected
// entry by mouse or keyboard is reported after the change, through the event queue, with the
// entry's text. Typing into the edit field reports nothing.
class PortListBox : public QComboBox {
  Q_OBJECT

 public:
  explicit PortListBox(QWidget* parent);

  void addEntry(const QString& text);

 signals:
  void entryChosen(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void selectionChanged(int index);
};

}  // namespace app::qt
