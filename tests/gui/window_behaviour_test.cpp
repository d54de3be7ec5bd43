// The window's own behaviour, apart from the flow: dragging by the client area, who may
// close it and when, and how the error picture is fitted into its box.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpontaneKeyEvent>
#include <QTest>

#include "app/qt/error_image.h"
#include "app/qt/main_window.h"
#include "gui_support.h"

namespace {

using app::qt::MainWindow;
using namespace std::chrono_literals;

struct Window : ::testing::Test {
  MainWindow window{QStringLiteral("label")};
  QSignalSpy closing{&window, &MainWindow::closing};
  Window() {
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
};

TEST_F(Window, DraggingTheClientAreaMovesTheWindow) {
  const QPoint start = window.pos();
  // A free spot right of the status line, then one on a label (labels take no clicks).
  for (const QPoint grab : {QPoint(460, 20), QPoint(115, 62)}) {
    const QPoint before = window.pos();
    QTest::mousePress(&window, Qt::LeftButton, {}, grab);
    QTest::mouseMove(&window, grab + QPoint(30, 20));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, grab + QPoint(30, 20));
    EXPECT_EQ(window.pos(), before + QPoint(30, 20)) << grab.x() << "," << grab.y();
  }
  EXPECT_EQ(window.pos(), start + QPoint(60, 40));

  // Pressing a control works that control, and the window stays.
  const QPoint before = window.pos();
  QLineEdit* status = window.controls().statusEdit;
  QTest::mousePress(status, Qt::LeftButton, {}, QPoint(10, 10));
  QTest::mouseMove(status, QPoint(60, 15));
  QTest::mouseRelease(status, Qt::LeftButton, {}, QPoint(60, 15));
  EXPECT_EQ(window.pos(), before);
}

// Who closes the window, and whether it is taking input at that moment.
enum class Closer { Operator, Program, System };
struct CloseCase {
  const char* name;
  Closer closer;
  bool windowEnabled;
  bool closes;
};

void PrintTo(const CloseCase& c, std::ostream* os) {
  *os << c.name;
}

class CloseRules : public Window, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseRules, ClosingFiresOnceWhenTheCloseIsTaken) {
  const CloseCase& c = GetParam();
  window.setEnabled(c.windowEnabled);
  for (int attempt = 0; attempt < 2; ++attempt) {
    switch (c.closer) {
      case Closer::Operator: {
        // The close box, Alt+F4 and the system menu reach the window as the system's event.
        QCloseEvent event;
        QSpontaneKeyEvent::setSpontaneous(&event);
        QCoreApplication::instance()->notify(&window, &event);  // keeps it spontaneous
        EXPECT_EQ(event.isAccepted(), c.closes);
        if (event.isAccepted()) window.hide();
        break;
      }
      case Closer::Program:
        window.close();
        break;
      case Closer::System:
        window.closeBySystem();
        break;
    }
  }
  EXPECT_EQ(window.isVisible(), !c.closes);
  EXPECT_EQ(closing.count(), c.closes ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Window, CloseRules,
    ::testing::Values(CloseCase{"OperatorWhileEnabled", Closer::Operator, true, true},
                      CloseCase{"OperatorWhileDisabled", Closer::Operator, false, false},
                      CloseCase{"ProgramWhileEnabled", Closer::Program, true, true},
                      CloseCase{"SystemWhileEnabled", Closer::System, true, true},
                      CloseCase{"SystemWhileDisabled", Closer::System, false, true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

struct FitCase {
  QSize picture;
  QSize box;
  QRect fitted;
};

TEST(ErrorImageFit, KeepsAspectRatioAndCentres) {
  const FitCase cases[] = {
      {{290, 290}, {15, 14}, {0, 0, 14, 14}},  // the half-pixel margin rounds to none
      {{290, 290}, {14, 15}, {0, 0, 14, 14}}, {{290, 290}, {20, 14}, {3, 0, 14, 14}},
      {{100, 50}, {15, 14}, {0, 3, 15, 7}},   {{290, 290}, {0, 14}, {}},
  };
  for (const FitCase& c : cases) {
    EXPECT_EQ(app::qt::fittedRect(c.picture, c.box), c.fitted)
        << c.picture.width() << "x" << c.picture.height() << " in " << c.box.width() << "x"
        << c.box.height();
  }
}

TEST_F(Window, ErrorImageHoldsTheWholeSignReduced) {
  const app::qt::ErrorImage* image = window.controls().errorImage;
  EXPECT_EQ(image->pictureRect(), QRect(0, 0, 14, 14));
  EXPECT_EQ(image->scaledPicture().size(), QSize(14, 14));
}

}  // namespace
