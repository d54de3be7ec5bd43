// The operator's road through the real window, over a real pseudo-terminal, against the
// device simulator: mouse clicks and key presses on the real widgets, the 1000 ms clock of
// the window thread, and the device's own record of what arrived.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "app/qt/error_image.h"
#include "app/qt/port_list_box.h"
#include "app/qt/system_close.h"
#include "gui_support.h"
#include "link/posix/port_status.h"
#include "support/holder_process.h"
#include "support/open_watch.h"
#include "support/sim_process.h"

namespace {

using gui_support::secondsSince;
using gui_support::Updater;
using gui_support::waitFor;
using integration::SimProcess;
using integration::SimReport;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const QString kIdentified = QString::fromUtf8("Устройство: A1   Текущая версия ПО: 8.5");
const QString kNotFound = QString::fromUtf8("На этом порту устройств не найдено.");

struct Road : ::testing::Test {
  gui_support::TempFolder dir;
  std::string ports = dir.file("ports");

  std::unique_ptr<SimProcess> simulator(const char* name, std::vector<std::string> options) {
    options.insert(options.end(), {"--image-out", dir.file(std::string(name) + ".image"),
                                   "--report", dir.file(std::string(name) + ".json")});
    return std::make_unique<SimProcess>(DEVICE_SIM_PATH, ports, name, options);
  }
  SimReport report(const char* name) {
    return SimReport::read(dir.file(std::string(name) + ".json"));
  }

  // Waits for the device's identification line; the list is locked and "Записать" is on.
  static void expectIdentified(Updater& u) {
    ASSERT_TRUE(waitFor([&] { return u.c().writeButton->isEnabled(); }, 10s))
        << "no device identified; the status line says: " << u.status().toStdString();
    EXPECT_EQ(u.status(), kIdentified);
    EXPECT_FALSE(u.c().portList->isEnabled());
  }
  // "Записать" with the mouse: the button and the whole window stop taking input at once.
  static void clickWrite(Updater& u) {
    QTest::mouseClick(u.c().writeButton, Qt::LeftButton);
    EXPECT_FALSE(u.c().writeButton->isEnabled());
    EXPECT_FALSE(u.window().isEnabled());
  }
  // The working controls went, the window takes input again, "OK" is there.
  static void expectResultStage(Updater& u) {
    for (const QWidget* c :
         {static_cast<QWidget*>(u.c().portList), static_cast<QWidget*>(u.c().statusEdit),
          static_cast<QWidget*>(u.c().uploadProgress), static_cast<QWidget*>(u.c().writeButton),
          static_cast<QWidget*>(u.c().editionLabel)}) {
      EXPECT_TRUE(c->isHidden()) << c->objectName().toStdString();
    }
    EXPECT_TRUE(u.window().isEnabled());
    EXPECT_TRUE(u.c().okButton->isVisible());
  }
  // The port is free again once nobody holds it.
  static bool portFree(const SimProcess& sim) {
    return serial::checkPort(sim.slavePath()).state == serial::PortState::Free;
  }
};

struct DeliveryCase {
  const char* name;
  std::vector<std::string> options;
};

void PrintTo(const DeliveryCase& c, std::ostream* os) {
  *os << c.name;
}

class RoadOverALine : public Road, public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(RoadOverALine, FromThePortListToOkTheImageArrivesIntact) {
  auto sim = simulator("COM7", GetParam().options);
  Updater u(ports);
  ASSERT_EQ(u.c().portList->count(), 1);
  EXPECT_EQ(u.c().portList->itemText(0), QStringLiteral("COM7"));
  EXPECT_EQ(u.c().portList->currentIndex(), -1);

  const auto start = Clock::now();
  ASSERT_TRUE(gui_support::choosePortWithMouse(u.window(), QStringLiteral("COM7")));
  expectIdentified(u);
  EXPECT_FALSE(portFree(*sim));
  clickWrite(u);
  ASSERT_TRUE(waitFor([&] { return u.succeeded() || u.failed(); }, 60s))
      << "no result; progress " << u.c().uploadProgress->value();
  const double roadSeconds = secondsSince(start);
  std::printf("[ road ] port chosen to success panel: %.2f s\n", roadSeconds);

  ASSERT_TRUE(u.succeeded());
  EXPECT_FALSE(u.failed());
  expectResultStage(u);
  EXPECT_TRUE(u.c().errorImage->isHidden());
  EXPECT_TRUE(u.c().retryHintLabel->isHidden());
  EXPECT_EQ(u.c().uploadProgress->value(), 507);
  EXPECT_FALSE(u.updater.ticks().isRunning());
  ASSERT_TRUE(sim->waitForLine("PUSK", 10s)) << "the device never saw PUSK";

  // "OK" by keyboard: Tab reaches it, Space presses it; the window closes and the port goes.
  QTest::keyClick(&u.window(), Qt::Key_Tab);
  EXPECT_EQ(u.window().focusWidget(), u.c().okButton);
  QTest::keyClick(u.c().okButton, Qt::Key_Space);
  EXPECT_FALSE(u.window().isVisible());
  EXPECT_TRUE(portFree(*sim));
  // Nothing fired after the closing reaches the flow: a late choice opens nothing.
  u.updater.scheme().portEntryChosen("COM7");
  EXPECT_TRUE(portFree(*sim));

  EXPECT_EQ(sim->stop(), 0);
  const std::string received = gui_support::fileBytes(dir.file("COM7.image"));
  const std::string expected = gui_support::fileBytes(GUARD_IMAGE_FILE);
  ASSERT_EQ(expected.size(), firmware::kImageSize);
  EXPECT_TRUE(received == expected) << "received " << received.size() << " bytes, not the image";
  const SimReport r = report("COM7");
  EXPECT_EQ(r.number("queries"), 1);
  EXPECT_EQ(r.number("blocks_answered"), 508);
  EXPECT_TRUE(r.flag("final_sent"));
  EXPECT_TRUE(r.flag("pusk_seen"));
  EXPECT_EQ(r.number("bytes_after_pusk"), 0);  // "PUSK" once, nothing after it
  EXPECT_EQ(r.number("bytes_after_image"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Road, RoadOverALine,
    ::testing::Values(DeliveryCase{"AnswersAtOnce", {}},
                      // Every answer byte by byte with random pauses of up to 3 ms, as a
                      // busy USB adapter or a slow device brings them.
                      DeliveryCase{"JitteryAnswers", {"--jitter-ms", "3", "--seed", "11"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

struct FailureCase {
  const char* name;
  std::vector<std::string> fault;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class FailedTransfer : public Road, public ::testing::WithParamInterface<FailureCase> {};

// Colour tests on the picture as the window draws it.
bool reddish(QRgb c) {
  return qRed(c) > 150 && qGreen(c) < 110 && qBlue(c) < 110;
}
bool greyish(QRgb c) {
  return qRed(c) > 150 && std::abs(qRed(c) - qGreen(c)) < 25 && std::abs(qRed(c) - qBlue(c)) < 25;
}

TEST_P(FailedTransfer, ShowsTheErrorPanelWithTheWholeSign) {
  auto sim = simulator("COM7", GetParam().fault);
  Updater u(ports);
  // The port chosen by keyboard this time.
  u.c().portList->setFocus();
  QTest::keyClick(u.c().portList, Qt::Key_Down);
  expectIdentified(u);
  const auto clicked = Clock::now();
  clickWrite(u);
  ASSERT_TRUE(waitFor([&] { return u.succeeded() || u.failed(); }, 30s))
      << "no result; progress " << u.c().uploadProgress->value();
  std::printf("[ road ] %s: error panel %.2f s after the click\n", GetParam().name,
              secondsSince(clicked));

  ASSERT_TRUE(u.failed());
  EXPECT_FALSE(u.succeeded());
  expectResultStage(u);
  EXPECT_TRUE(u.c().retryHintLabel->isVisible());
  EXPECT_TRUE(u.c().errorLabel->isVisible());
  ASSERT_TRUE(u.c().errorImage->isVisible());

  // The 14 x 14 picture at the left of its 15 x 14 box is the whole sign, reduced: red ring
  // on all four sides, the grey cross in the middle, the light ground in the corners, and
  // the box's last column in the button face colour.
  const QImage shot = u.window().grab().toImage();
  const QPoint o = u.c().errorImage->geometry().topLeft();
  const auto at = [&](int x, int y) { return shot.pixel(o + QPoint(x, y)); };
  for (const QPoint ring : {QPoint(7, 1), QPoint(1, 7), QPoint(12, 7), QPoint(7, 12)}) {
    EXPECT_TRUE(reddish(at(ring.x(), ring.y()))) << "ring at " << ring.x() << "," << ring.y();
  }
  EXPECT_TRUE(greyish(at(6, 6)) || greyish(at(7, 7))) << "no cross in the middle";
  for (const QPoint corner : {QPoint(0, 0), QPoint(13, 0), QPoint(0, 13), QPoint(13, 13)}) {
    const QRgb c = at(corner.x(), corner.y());
    EXPECT_TRUE(qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200)
        << "corner " << corner.x() << "," << corner.y();
  }
  const QColor face = u.c().errorImage->palette().color(QPalette::Window);
  for (int y = 0; y < 14; ++y) EXPECT_EQ(QColor(at(14, y)), face) << "row " << y;

  u.window().close();
  EXPECT_FALSE(u.window().isVisible());
  EXPECT_TRUE(portFree(*sim));
}

INSTANTIATE_TEST_SUITE_P(
    Road, FailedTransfer,
    ::testing::Values(FailureCase{"WrongCrc", {"--wrong-crc-at", "3"}},
                      // Silence is judged by the real clock: three ticks, three seconds.
                      FailureCase{"Silence", {"--silent-at", "2"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A slow flash page or a loose contact: the device answers block 100 only 4.5 s later, after
// the window has shown the error. The operator was told that the update failed, so the late
// answer must change nothing: no further block, no "PUSK", no success drawn over the error.
TEST_F(Road, AReplyThatComesAfterTheErrorPanelChangesNothing) {
  auto sim = simulator("COM7", {"--late-at", "100", "--late-ms", "4500"});
  Updater u(ports);
  ASSERT_TRUE(gui_support::choosePortWithMouse(u.window(), QStringLiteral("COM7")));
  expectIdentified(u);
  clickWrite(u);
  ASSERT_TRUE(waitFor([&] { return u.succeeded() || u.failed(); }, 60s))
      << "no result; progress " << u.c().uploadProgress->value();
  ASSERT_TRUE(u.failed());
  const auto failedAt = Clock::now();
  // Past the late answer (at most 2.5 s after the error panel), with the window's loop running.
  waitFor([] { return false; }, 3500ms);
  std::printf("[ road ] late answer: waited %.2f s after the error panel\n",
              secondsSince(failedAt));
  EXPECT_TRUE(u.failed());
  EXPECT_FALSE(u.succeeded());
  EXPECT_TRUE(u.c().errorLabel->isVisible());
  EXPECT_TRUE(u.c().successLabel->isHidden());
  EXPECT_FALSE(u.updater.ticks().isRunning());
  QTest::mouseClick(u.c().okButton, Qt::LeftButton);
  EXPECT_FALSE(u.window().isVisible());
  EXPECT_TRUE(portFree(*sim));

  EXPECT_EQ(sim->stop(), 0);
  const SimReport r = report("COM7");
  EXPECT_EQ(r.number("blocks_answered"), 101) << "the late answer never went out";
  EXPECT_EQ(r.number("blocks_received"), 101);
  EXPECT_EQ(r.number("bytes_received"), 101 * 256);
  EXPECT_FALSE(r.flag("pusk_seen"));
}

// The list shows the free ports as before, found without opening any device: a busy port and
// a link to something that is not a serial port are left out, and no node is opened.
TEST_F(Road, ThePortListOpensNoDevice) {
  auto free7 = simulator("COM7", {});
  auto free8 = simulator("COM8", {});
  auto held = simulator("COM9", {});
  integration::HolderProcess holder(held->slavePath());
  std::filesystem::create_symlink("/dev/null", ports + "/COM10");
  integration::OpenWatch watch({free7->slavePath(), free8->slavePath(), held->slavePath()});
  Updater u(ports);
  ASSERT_EQ(u.c().portList->count(), 2);
  EXPECT_EQ(u.c().portList->itemText(0), QStringLiteral("COM7"));
  EXPECT_EQ(u.c().portList->itemText(1), QStringLiteral("COM8"));
  for (const auto& [node, opens] : watch.takeOpens()) EXPECT_EQ(opens, 0) << node << " was opened";
}

// Device text reaches the status line whole: the line edit draws control characters
// harmlessly, and a NUL in the designation does not cut what follows it.
TEST_F(Road, ControlBytesInTheDesignationReachTheStatusLineWhole) {
  // "QUORVANDELL A<ESC>[31m1<BEL><NUL>X 8.5"
  auto sim = simulator("COM7", {"--id-hex",
                                "51 55 4f 52 56 41 4e 44 45 4c 4c 20 41 1b 5b 33 31 6d 31 07 00 "
                                "58 20 38 2e 35"});
  Updater u(ports);
  ASSERT_TRUE(gui_support::choosePortWithMouse(u.window(), QStringLiteral("COM7")));
  ASSERT_TRUE(waitFor([&] { return u.c().writeButton->isEnabled(); }, 10s))
      << "not identified; the status line says: " << u.status().toStdString();
  const QString designation = QStringLiteral("A\x1b[31m1\a") + QChar(0) + QStringLiteral("X");
  EXPECT_EQ(u.status(), QString::fromUtf8("Устройство: ") + designation +
                            QString::fromUtf8("   Текущая версия ПО: 8.5"));
  EXPECT_TRUE(u.c().statusEdit->displayText().endsWith(QStringLiteral("8.5")))
      << u.c().statusEdit->displayText().toStdString();
  // Drawn, too: the ink reaches further than that of the text up to the NUL alone.
  u.c().statusEdit->resize(2000, u.c().statusEdit->height());
  const auto inkEnd = [&] {
    u.c().statusEdit->setCursorPosition(0);
    const QImage shot = u.c().statusEdit->grab().toImage();
    int right = -1;
    for (int x = 0; x < shot.width(); ++x) {
      for (int y = 2; y < shot.height() - 2; ++y) {
        if (qGray(shot.pixel(x, y)) < 128) right = x;
      }
    }
    return right;
  };
  const int whole = inkEnd();
  const QString status = u.status();
  u.c().statusEdit->setText(status.left(status.indexOf(QChar(0))));
  EXPECT_GT(whole, inkEnd()) << "the text after the NUL was not drawn";
}

TEST_F(Road, ChoosingAnotherPortClosesTheOpenOne) {
  auto foreign = simulator("COM7", {"--foreign-id"});
  auto device = simulator("COM8", {});
  Updater u(ports);
  ASSERT_EQ(u.c().portList->count(), 2);

  u.c().portList->setFocus();
  QTest::keyClick(u.c().portList, Qt::Key_Down);
  ASSERT_TRUE(waitFor([&] { return u.status() == kNotFound; }, 10s))
      << "COM7 was not judged; status: " << u.status().toStdString();
  EXPECT_FALSE(portFree(*foreign)) << "COM7 should be held while it is the chosen port";
  EXPECT_TRUE(u.c().portList->isEnabled());

  QTest::keyClick(u.c().portList, Qt::Key_Down);
  expectIdentified(u);
  EXPECT_TRUE(portFree(*foreign)) << "COM7 is still held after choosing COM8";
  EXPECT_FALSE(portFree(*device)) << "COM8 is not the port open now";

  u.window().close();
  EXPECT_TRUE(portFree(*device));
  EXPECT_EQ(foreign->stop(), 0);
  EXPECT_EQ(report("COM7").number("queries"), 1);
}

TEST_F(Road, ClosingInTheMiddleOfATransferEndsPromptly) {
  // Slow answers keep the transfer going for many seconds.
  auto sim = simulator("COM7", {"--slow-ms", "30"});
  std::optional<Updater> u(std::in_place, ports);
  ASSERT_TRUE(gui_support::choosePortWithMouse(u->window(), QStringLiteral("COM7")));
  expectIdentified(*u);
  clickWrite(*u);
  ASSERT_TRUE(waitFor([&] { return u->c().uploadProgress->value() >= 10; }, 20s))
      << "the transfer does not advance: " << u->c().uploadProgress->value();

  // The operator's close box is dead while the window takes no input.
  QCloseEvent closeBox;
  QSpontaneKeyEvent::setSpontaneous(&closeBox);
  QCoreApplication::instance()->notify(&u->window(), &closeBox);
  EXPECT_FALSE(closeBox.isAccepted());
  const int progress = u->c().uploadProgress->value();
  ASSERT_TRUE(waitFor([&] { return u->c().uploadProgress->value() > progress; }, 10s))
      << "the transfer stopped after the ignored close";

  // The system's request goes through: SIGTERM, as the session or a terminal sends it.
  app::qt::SystemCloseSignals closeSignals([&] { u->window().closeBySystem(); });
  const auto asked = Clock::now();
  std::raise(SIGTERM);
  ASSERT_TRUE(waitFor([&] { return !u->window().isVisible(); }, 10s)) << "the window stayed";
  const double closed = secondsSince(asked);
  EXPECT_TRUE(portFree(*sim));
  u->updater.scheme().portEntryChosen("COM7");
  EXPECT_TRUE(portFree(*sim)) << "a choice after the closing opened the port";
  const int progressAtClose = u->c().uploadProgress->value();
  u.reset();
  const double gone = secondsSince(asked);
  std::printf("[ road ] close at block %d: window closed after %.3f s, all gone after %.3f s\n",
              progressAtClose, closed, gone);
  EXPECT_LT(gone, 5.0);

  EXPECT_EQ(sim->stop(), 0);
  const SimReport r = report("COM7");
  EXPECT_FALSE(r.flag("pusk_seen"));
  EXPECT_LT(r.number("bytes_received"), static_cast<double>(firmware::kImageSize));
}

// A line that stops taking bytes holds the window's thread in the write of the next block.
// SIGTERM (the session ending, a service manager) must still close the window at once.
TEST_F(Road, ASystemCloseEndsAWriteToAStoppedLine) {
  auto sim = simulator("COM7", {"--stall-after", "10"});
  Updater u(ports);
  app::qt::SystemCloseSignals closeSignals([&] { u.window().closeBySystem(); });
  ASSERT_TRUE(gui_support::choosePortWithMouse(u.window(), QStringLiteral("COM7")));
  expectIdentified(u);
  Clock::time_point asked;
  std::thread session([&] {
    // Block 11 meets the stopped line within milliseconds of the click.
    std::this_thread::sleep_for(500ms);
    asked = Clock::now();
    std::raise(SIGTERM);
  });
  clickWrite(u);
  const bool closed = waitFor([&] { return !u.window().isVisible(); }, 10s);
  session.join();
  ASSERT_TRUE(closed) << "the window stayed; progress " << u.c().uploadProgress->value();
  const double took = secondsSince(asked);
  std::printf("[ road ] SIGTERM on a stopped line: window closed after %.3f s\n", took);
  EXPECT_LT(took, 5.0) << "the close waited for the write's time-out";
  EXPECT_TRUE(portFree(*sim));
  EXPECT_EQ(sim->stop(), 0);
  const SimReport r = report("COM7");
  EXPECT_TRUE(r.flag("stalled"));
  EXPECT_FALSE(r.flag("pusk_seen"));
}

}  // namespace
