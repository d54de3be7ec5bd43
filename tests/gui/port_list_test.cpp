// The port list: adding entries is silent, a changed choice is reported once, afterwards,
// with the entry's text, and typing reports nothing.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "app/qt/port_list_box.h"
#include "gui_support.h"

namespace {

using app::qt::PortListBox;
using namespace std::chrono_literals;

struct PortList : ::testing::Test {
  QWidget window;
  PortListBox* list = new PortListBox(&window);
  QSignalSpy chosen{list, &PortListBox::entryChosen};
  QSignalSpy indexChanged{list, &QComboBox::currentIndexChanged};

  PortList() {
    window.resize(200, 100);
    list->setGeometry(10, 10, 85, 24);
    window.show();
  }
  // Lets queued reports arrive.
  void settle() { QCoreApplication::processEvents(); }
  QStringList reports() {
    QStringList out;
    for (const QList<QVariant>& args : chosen) out << args.at(0).toString();
    return out;
  }
};

TEST_F(PortList, AddingEntriesChangesNeitherSelectionNorEditText) {
  list->addEntry(QStringLiteral("COM3"));
  list->addEntry(QStringLiteral("COM7"));
  settle();
  EXPECT_EQ(list->count(), 2);
  EXPECT_EQ(list->itemText(0), QStringLiteral("COM3"));
  EXPECT_EQ(list->itemText(1), QStringLiteral("COM7"));
  EXPECT_EQ(list->currentIndex(), -1);
  EXPECT_EQ(list->lineEdit()->text(), QString());
  EXPECT_EQ(indexChanged.count(), 0);
  EXPECT_TRUE(reports().isEmpty());

  // With something typed and the caret inside it.
  list->lineEdit()->setFocus();
  QTest::keyClicks(list->lineEdit(), QStringLiteral("CO"));
  QTest::keyClick(list->lineEdit(), Qt::Key_Left);
  list->addEntry(QStringLiteral("COM10"));
  list->addEntry(QStringLiteral("COM2"));  // not sorted: it stays last
  settle();
  EXPECT_EQ(list->lineEdit()->text(), QStringLiteral("CO"));
  EXPECT_EQ(list->lineEdit()->cursorPosition(), 1);
  EXPECT_EQ(list->currentIndex(), -1);
  EXPECT_EQ(list->itemText(3), QStringLiteral("COM2"));
  EXPECT_TRUE(reports().isEmpty());
}

TEST_F(PortList, KeyboardChoicesAreReportedAfterTheChange) {
  for (const char* port : {"COM3", "COM7"}) list->addEntry(QString::fromLatin1(port));
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Down);
  // Not yet: the report comes through the event queue, after the list has changed.
  EXPECT_EQ(list->currentIndex(), 0);
  EXPECT_TRUE(reports().isEmpty());
  settle();
  EXPECT_EQ(reports(), QStringList{QStringLiteral("COM3")});

  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Down);  // already at the last entry: no change
  settle();
  QTest::keyClick(list, Qt::Key_Up);
  settle();
  EXPECT_EQ(reports(),
            (QStringList{QStringLiteral("COM3"), QStringLiteral("COM7"), QStringLiteral("COM3")}));
}

TEST_F(PortList, MouseChoicesAreReportedWithTheEntryText) {
  for (const char* port : {"COM3", "COM7", "COM12"}) list->addEntry(QString::fromLatin1(port));
  // The arrow at the right end opens the list; a click on an entry chooses it.
  QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(list->width() - 6, list->height() / 2));
  QAbstractItemView* view = list->view();
  ASSERT_TRUE(gui_support::waitFor([&] { return view->isVisible(); }, 5s)) << "no drop-down";
  QTest::qWait(QApplication::doubleClickInterval() + 100);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                    view->visualRect(list->model()->index(2, 0)).center());
  ASSERT_TRUE(gui_support::waitFor([&] { return !reports().isEmpty(); }, 5s));
  EXPECT_EQ(reports(), QStringList{QStringLiteral("COM12")});
  EXPECT_EQ(list->lineEdit()->text(), QStringLiteral("COM12"));
}

TEST_F(PortList, TypingReportsNothingAndAddsNothing) {
  for (const char* port : {"COM3", "COM7"}) list->addEntry(QString::fromLatin1(port));
  list->lineEdit()->setFocus();
  QTest::keyClicks(list->lineEdit(), QStringLiteral("COM7"));
  QTest::keyClick(list->lineEdit(), Qt::Key_Return);
  QTest::keyClicks(list->lineEdit(), QStringLiteral("9"));
  QTest::keyClick(list->lineEdit(), Qt::Key_Enter);
  settle();
  EXPECT_TRUE(reports().isEmpty());
  EXPECT_EQ(indexChanged.count(), 0);
  EXPECT_EQ(list->count(), 2);
  EXPECT_EQ(list->currentIndex(), -1);
  EXPECT_EQ(list->lineEdit()->text(), QStringLiteral("COM79"));  // nothing completed it
}

}  // namespace
