// A tile whose port waits for the operator goes on at a click, and only such a tile: a click on
// any other tile changes nothing on the line.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "app/qt/line/port_tile.h"

namespace {

TEST(LineTileClick, OnlyAHaltedTileGoesOnAtAClick) {
  for (const bool waiting : {true, false}) {
    SCOPED_TRACE(waiting ? "halted" : "done");
    app::qt::PortTile tile;
    tile.resize(320, 240);
    tile.show();
    app::line_window::TileView view;
    view.look = app::line_window::TileLook::Attention;
    view.headline = "⚠ ПРОВЕРЬТЕ";
    view.goOnByClick = waiting;
    tile.display(QStringLiteral("COM7"), view);
    QSignalSpy asked(&tile, &app::qt::PortTile::goOnAsked);
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(160, 120));
    QTest::mouseClick(&tile, Qt::RightButton, {}, QPoint(160, 120));
    EXPECT_EQ(asked.count(), waiting ? 1 : 0);
  }
}

}  // namespace
