// The window as the operator first sees it: every control's place, text, state, font and
// colour, and what a screen reader is told about it.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app/qt/error_image.h"
#include "app/qt/port_list_box.h"
#include "app/qt/window_look.h"
#include "gui_support.h"

namespace {

using app::qt::MainWindow;

// How a control's size comes about: as given, fitted to its text from its given place, or
// docked to the top edge at the full client width with the height of its text.
enum class Size { Given, FitsText, DockedTop };

// The test reads place according to size: Given compares the whole rectangle, FitsText only the
// top left corner, and DockedTop only whether the top is negative. Widths and heights written in
// FitsText and DockedTop rows are therefore not compared with anything.
struct Initially {
  const char* name;
  bool shown;
  bool enabled;
  const char* text;  // UTF-8; the progress bar's is its position
  QRect place;       // for DockedTop only the top counts, -1 meaning "below ErrorLabel"
  Size size;
  int points;
  bool bold;
};

// Compared character for character with the label's text, so the leading spaces, the \r\n and the
// spelling must stay equal to what the window sets.
const char* const kSuccess = "     ПО успешно обновлено!\r\nСбросте настройки по умолчанию!";

// Each name is the object name by which findChild looks the control up. The order of the rows
// counts too: the stacking test compares it with the window's child widgets, so a new control
// needs its row at the matching position.
const Initially kInitially[] = {
    {"WriteButton", true, false, "Записать", {5, 50, 85, 30}, Size::Given, 8, false},
    {"StatusEdit",
     true,
     true,
     "Выберите порт с подключённым устройством.",
     {110, 10, 320, 25},
     Size::Given,
     8,
     false},
    {"PortList", true, true, "", {10, 10, 85, 24}, Size::Given, 8, false},
    {"UploadProgress", true, true, "0", {5, 90, 485, 30}, Size::Given, 8, false},
    {"EditionLabel",
     true,
     true,
     "Версия ПО для обновления:8.5 (с защитой симисторов)",
     {110, 55, 272, 20},
     Size::FitsText,
     8,
     false},
    {"CrcEdit", false, true, "FFFF", {45, 145, 85, 25}, Size::Given, 8, false},
    {"CrcReceivedLabel",
     true,
     true,
     "CRC принятый:",
     {140, 150, 101, 20},
     Size::FitsText,
     8,
     false},
    {"CrcLabel", true, true, "CRC:", {10, 150, 35, 20}, Size::FitsText, 8, false},
    {"OkButton", false, true, "OK", {190, 60, 115, 30}, Size::Given, 8, false},
    {"SuccessLabel", false, true, kSuccess, {5, 0, 492, 54}, Size::Given, 10, true},
    {"ErrorLabel",
     false,
     true,
     "Ошибка при передаче данных!",
     {0, 0, 497, 24},
     Size::DockedTop,
     10,
     false},
    {"ErrorImage", false, true, "", {80, 3, 15, 14}, Size::Given, 8, false},
    {"RetryHintLabel",
     false,
     true,
     "Проверьте все соединения и попробуйте ещё раз.",
     {0, -1, 497, 24},
     Size::DockedTop,
     10,
     false},
};

// Gives each kind of control one comparable string by trying the casts in turn. A widget of no
// listed kind, such as the error picture, yields a null QString, which compares equal to the empty
// text in its row.
QString textOf(const QWidget* w) {
  if (auto* b = qobject_cast<const QPushButton*>(w)) return b->text();
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
  if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
  if (auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText();
  if (auto* p = qobject_cast<const QProgressBar*>(w)) return QString::number(p->value());
  return {};
}

// The folder is declared before the updater because its path goes into the updater's constructor;
// it is also destroyed after it. The tests here put no port into the folder, and the empty port
// list test relies on that.
struct FreshWindow : ::testing::Test {
  gui_support::TempFolder ports;
  gui_support::Updater u{ports.path()};
};

// Checks every row against one and the same window, and SCOPED_TRACE adds the control's name to a
// failure. An ASSERT that fails inside the loop ends the whole test, so later rows then go
// unchecked.
TEST_F(FreshWindow, EveryControlStartsAsTheTableSays) {
  MainWindow& w = u.window();
  // A child widget counts as visible only once its window is shown, so the isVisible checks below
  // would fail for every shown control without this wait.
  ASSERT_TRUE(gui_support::waitFor([&] { return w.isVisible(); }, std::chrono::seconds(5)));
  // Fetched ahead of the loop because the expected top of RetryHintLabel is worked out from this
  // label's real height.
  const auto* errorLabel = w.findChild<QLabel*>(QStringLiteral("ErrorLabel"));
  ASSERT_NE(errorLabel, nullptr);
  // The family the system resolved for the window, not the one requested, so the comparison also
  // holds where a substitute font is used.
  const QString family = QFontInfo(w.font()).family();

  for (const Initially& row : kInitially) {
    SCOPED_TRACE(row.name);
    const auto* c = w.findChild<QWidget*>(QString::fromLatin1(row.name));
    ASSERT_NE(c, nullptr);
    // isHidden tells the control's own state, while isVisible also depends on its parents;
    // checking both shows that a hidden control was hidden itself.
    EXPECT_EQ(!c->isHidden(), row.shown);
    EXPECT_EQ(c->isVisible(), row.shown);
    EXPECT_EQ(c->isEnabled(), row.enabled);
    EXPECT_EQ(textOf(c), QString::fromUtf8(row.text));
    EXPECT_TRUE(c->toolTip().isEmpty());

    const QRect g = c->geometry();
    switch (row.size) {
      case Size::Given:
        EXPECT_EQ(g, row.place);
        break;
      case Size::FitsText:
        EXPECT_EQ(g.topLeft(), row.place.topLeft());
        EXPECT_EQ(g.size(), c->sizeHint());
        // The size hint alone could agree with a box that is too narrow; this makes sure that the
        // full text fits on its line.
        EXPECT_GE(g.width(), c->fontMetrics().horizontalAdvance(textOf(c)));
        break;
      case Size::DockedTop:
        EXPECT_EQ(g.left(), 0);
        EXPECT_EQ(g.width(), MainWindow::kClientWidth);
        // QRect::bottom() is top + height - 1, hence the + 1: an error label at top 0 with height
        // 24 has its bottom at 23, and the hint must start at 24.
        EXPECT_EQ(g.top(), row.place.top() < 0 ? errorLabel->geometry().bottom() + 1 : 0);
        EXPECT_EQ(g.height(), c->sizeHint().height());
        EXPECT_GE(g.height(), c->fontMetrics().height());
        break;
    }

    const QFontInfo font(c->font());
    EXPECT_EQ(font.family(), family);
    EXPECT_EQ(font.pointSize(), row.points);
    EXPECT_EQ(font.bold(), row.bold);

    // What a screen reader hears: a name, and the true visible and enabled states.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(c));
    ASSERT_NE(a, nullptr);
    // Controls without any text of their own, such as PortList and ErrorImage, need a name here as
    // well.
    EXPECT_FALSE(a->text(QAccessible::Name).isEmpty());
    // CrcLabel and CrcReceivedLabel lie below the client area but are shown, so they must not be
    // reported as invisible.
    EXPECT_EQ(a->state().invisible, !row.shown);
    EXPECT_EQ(a->state().disabled, !row.enabled);
  }
}

TEST_F(FreshWindow, ControlsStackInCreationOrderAndTheCrcControlsLieOutOfSight) {
  MainWindow& w = u.window();
  QStringList order;
  // children() holds objects of every kind in stacking order, so non-widgets are filtered out.
  // Raising or lowering a control moves it within this list and would break the comparison just as
  // a changed creation order would.
  for (QObject* child : w.children()) {
    if (child->isWidgetType()) order << child->objectName();
  }
  QStringList expected;
  for (const Initially& row : kInitially) expected << QString::fromLatin1(row.name);
  EXPECT_EQ(order, expected);  // a later sibling is drawn over an earlier one

  for (const char* name : {"CrcEdit", "CrcReceivedLabel", "CrcLabel"}) {
    const auto* c = w.findChild<QWidget*>(QString::fromLatin1(name));
    // The client area is 133 high, so its last row is 132; CrcEdit starts at 145 and the two
    // labels at 150.
    EXPECT_FALSE(w.rect().intersects(c->geometry())) << name;
  }
  // The picture's box starts within the error text's line and is drawn over it.
  EXPECT_TRUE(u.c().errorLabel->geometry().contains(u.c().errorImage->geometry().topLeft()));
}

TEST_F(FreshWindow, WindowHasItsCaptionIconPlaceAndFixedBorder) {
  MainWindow& w = u.window();
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Quorvandell bootloader"));
  EXPECT_EQ(w.pos(), QPoint(200, 200));
  EXPECT_EQ(w.size(), QSize(497, 133));
  // Equal limits are what keep the border from resizing the window.
  EXPECT_EQ(w.minimumSize(), w.maximumSize());

  const Qt::WindowFlags flags = w.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));

  // Both sizes must be in the icon itself; otherwise Qt would have to scale another one for the
  // caption or the task switcher.
  const QList<QSize> iconSizes = w.windowIcon().availableSizes();
  EXPECT_TRUE(iconSizes.contains(QSize(16, 16)));
  EXPECT_TRUE(iconSizes.contains(QSize(32, 32)));
  // The chip is opaque in the middle and transparent in the corners.
  const QImage icon = w.windowIcon().pixmap(QSize(32, 32)).toImage();
  EXPECT_EQ(qAlpha(icon.pixel(16, 16)), 255);
  EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
}

TEST_F(FreshWindow, SystemColoursAreThoseOfTheirRoles) {
  // The expected colours come from the palette of the running application, so the test holds under
  // any colour scheme and checks roles, not fixed values.
  const app::qt::SystemColours system = app::qt::SystemColours::of(QApplication::palette());
  // Names the Active group outright, because a lookup by role alone uses the widget's current
  // group, which changes with activation and with the enabled state.
  const auto colour = [](const QWidget* w, QPalette::ColorRole role) {
    return w->palette().color(QPalette::Active, role);
  };
  EXPECT_EQ(colour(&u.window(), QPalette::Window), system.buttonFace);
  EXPECT_TRUE(u.window().autoFillBackground());
  EXPECT_EQ(colour(u.c().statusEdit, QPalette::Base), system.light3d);
  EXPECT_EQ(colour(u.c().portList, QPalette::Base), system.window);
  EXPECT_EQ(colour(u.c().crcEdit, QPalette::Base), system.window);
  EXPECT_EQ(colour(u.c().uploadProgress, QPalette::Highlight), system.buttonShadow);
  EXPECT_EQ(colour(u.c().uploadProgress, QPalette::Base), system.buttonFace);
  EXPECT_EQ(colour(u.c().errorImage, QPalette::Window), system.buttonFace);
  EXPECT_EQ(colour(u.c().writeButton, QPalette::Button), system.buttonFace);
  // The whole window taking no input leaves the status line and the bar looking as before.
  for (const QWidget* c : {static_cast<const QWidget*>(u.c().statusEdit),
                           static_cast<const QWidget*>(u.c().uploadProgress),
                           static_cast<const QWidget*>(u.c().editionLabel)}) {
    for (QPalette::ColorRole role :
         {QPalette::Text, QPalette::WindowText, QPalette::Base, QPalette::Highlight}) {
      // Disabling a window disables its children, and they are then painted from the Disabled
      // group. Equal colours in both groups keep their look unchanged.
      EXPECT_EQ(c->palette().color(QPalette::Disabled, role),
                c->palette().color(QPalette::Active, role))
          << c->objectName().toStdString();
    }
  }
}

TEST_F(FreshWindow, WithNoPortTheListStaysEmpty) {
  EXPECT_EQ(u.c().portList->count(), 0);
  // A combo box without entries has index -1; index 0 would claim a selected port.
  EXPECT_EQ(u.c().portList->currentIndex(), -1);
  EXPECT_EQ(u.c().portList->currentText(), QString());
  EXPECT_EQ(u.status(), QString::fromUtf8("Выберите порт с подключённым устройством."));
}

}  // namespace
