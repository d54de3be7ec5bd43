// A tile on a line of sixteen is shown anew several times a second while its device is
// written: what changes repaints its own words and lays out nothing, and the parts stay where
// they are whatever the words and the stage.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QTest>
#include <string>
#include <vector>

#include "app/qt/line/port_tile.h"

namespace {

using app::line_window::TileLook;
using app::line_window::TileView;

// Counts the requests to lay a widget out anew that reach the widgets it watches.
class LayoutRequests : public QObject {
 public:
  int count = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::LayoutRequest) ++count;
    return false;
  }
};

TileView writing(int block, const std::string& timeLeft) {
  TileView v;
  v.look = TileLook::Working;
  v.percent = block * 100 / 508;
  v.headline = "ЗАПИСЬ " + std::to_string(v.percent) + " %";
  v.activity = "Запись: " + std::to_string(block) + " из 508 блоков — не отключайте";
  v.device = "Устройство A1: 8.4";
  v.timeLeft = timeLeft;
  return v;
}

// Where each part of the tile is, in the order they were made.
std::vector<std::string> places(QWidget& tile) {
  std::vector<std::string> out;
  for (const QWidget* part : tile.findChildren<QWidget*>()) {
    const QRect r = part->geometry();
    out.push_back(std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
                  std::to_string(r.width()) + "x" + std::to_string(r.height()));
  }
  return out;
}

TEST(LineTilePaint, ChangedWordsLayOutNothingAndThePartsStayInPlace) {
  QWidget field;
  field.resize(400, 300);
  app::qt::PortTile tile(&field);
  tile.setGeometry(10, 10, 320, 240);
  field.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
  tile.display(QStringLiteral("COM7"), writing(10, ""));
  QApplication::processEvents();
  const auto placed = places(tile);

  LayoutRequests requests;
  field.installEventFilter(&requests);
  tile.installEventFilter(&requests);
  for (QWidget* part : tile.findChildren<QWidget*>()) part->installEventFilter(&requests);
  for (int block = 11; block < 60; ++block) {
    tile.display(QStringLiteral("COM7"),
                 writing(block, block < 40 ? "осталось 31 с" : "нет ответа 12 с"));
    QApplication::processEvents();
  }
  EXPECT_EQ(requests.count, 0) << "a transfer's progress laid the tile out";
  EXPECT_EQ(places(tile), placed);

  // The stages that follow, with and without a device line or a bar, long words among them.
  TileView restart;
  restart.look = TileLook::Working;
  restart.headline = "ПЕРЕЗАПУСК";
  restart.activity = "Записано; ожидание перезапуска устройства — не отключайте";
  restart.device = "Устройство A1: 8.4 → …";
  TileView failed;
  failed.look = TileLook::Failed;
  failed.headline = "✗ ОШИБКА";
  failed.activity = "Ошибка записи: отключите устройство";
  failed.detail =
      "порт перестал принимать данные после блока 311; порт перестал принимать "
      "данные после блока 311";
  TileView waiting;
  waiting.headline = "ОЖИДАНИЕ";
  waiting.activity = "Подключите устройство";
  for (const TileView& v : {restart, failed, waiting}) {
    tile.display(QStringLiteral("COM7 · адаптер A50285BI"), v);
    QApplication::processEvents();
    EXPECT_EQ(places(tile), placed) << v.headline;
  }
}

}  // namespace
