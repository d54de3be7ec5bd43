// The line window's command line: what it takes, and the operator's words for what it does
// not.
#include <gtest/gtest.h>

#include "app/qt/line/line_arguments.h"
#include "app/qt/line/tile_grid.h"

namespace {

using Args = std::vector<std::string>;

// The first element is skipped as the program's name, so "--line" alone is no request. After it
// the flag may stand anywhere but must match whole, and an empty list gives false.
TEST(LineArguments, OnlyLineAfterTheProgramNameAsksForTheLineWindow) {
  EXPECT_TRUE(app::qt::isLineMode({"updater", "--line"}));
  EXPECT_TRUE(app::qt::isLineMode({"updater", "--port", "COM7", "--line"}));
  EXPECT_FALSE(app::qt::isLineMode({"--line"}));
  EXPECT_FALSE(app::qt::isLineMode({"updater"}));
  EXPECT_FALSE(app::qt::isLineMode({"updater", "--lines"}));
  EXPECT_FALSE(app::qt::isLineMode({}));
}

// Both spellings of --port add to one list in the order given. With the options left out, the list
// is empty and the boot wait is 10.
TEST(LineArguments, PortsLogAndBootWaitAreTakenAsTheWatchTakesThem) {
  const auto parsed = app::qt::parseLineArguments({"u", "--line", "--port", "COM7", "--port=COM33",
                                                   "--log", "/var/log/l.log", "--boot-wait", "25"});
  ASSERT_TRUE(parsed.arguments) << parsed.error;
  EXPECT_EQ(parsed.arguments->ports, (Args{"COM7", "COM33"}));
  EXPECT_EQ(parsed.arguments->logPath, "/var/log/l.log");
  EXPECT_EQ(parsed.arguments->bootWaitSeconds, 25);
  const auto plain = app::qt::parseLineArguments({"u", "--line"});
  ASSERT_TRUE(plain.arguments);
  EXPECT_TRUE(plain.arguments->ports.empty()) << "every port that appears";
  EXPECT_EQ(plain.arguments->bootWaitSeconds, 10);
}

// Port names are compared without regard to case: com7 after COM7 is a repeat, quoted as typed.
// The boot wait is tried just outside both ends of its range, 0 and 601, and with a fraction.
TEST(LineArguments, AWrongCommandIsNamedInRussian) {
  const struct {
    Args args;
    std::string error;
  } cases[] = {
      {{"u", "--line", "--port", "COM0"}, "«COM0» — не имя порта: допустимы COM1…COM255"},
      {{"u", "--line", "--port", "/dev/ttyS0"}, "«/dev/ttyS0» — не имя порта"},
      {{"u", "--line", "--port"}, "после --port нужно имя порта"},
      {{"u", "--line", "--port", "COM7", "--port", "com7"}, "порт com7 указан дважды"},
      {{"u", "--line", "--log"}, "после --log нужно имя файла"},
      {{"u", "--line", "--log="}, "после --log нужно имя файла"},
      {{"u", "--line", "--boot-wait", "0"}, "--boot-wait: целое число секунд от 1 до 600"},
      {{"u", "--line", "--boot-wait", "601"}, "--boot-wait: целое число секунд от 1 до 600"},
      {{"u", "--line", "--boot-wait", "1.5"}, "--boot-wait: целое число секунд от 1 до 600"},
      {{"u", "--line", "--watch"}, "неизвестный параметр: --watch"},
  };
  for (const auto& c : cases) {
    const auto parsed = app::qt::parseLineArguments(c.args);
    EXPECT_FALSE(parsed.arguments) << c.args.back();
    // rfind from position 0 matches only at the start, so a row may leave out the message's
    // ending.
    EXPECT_EQ(parsed.error.rfind(c.error, 0), 0u) << parsed.error;
  }
}

// The field's shape decides as well as the number of tiles: three take two columns in 1200x700,
// three in 1500x500 and one in 500x1200. A cell may stay empty, as with three tiles in two
// columns.
TEST(LineGrid, TilesFillTheFieldInTheColumnsThatGiveTheLargestTiles) {
  const struct {
    int tiles, width, height, columns;
  } cases[] = {
      {1, 1000, 700, 1}, {2, 1000, 700, 2}, {3, 1200, 700, 2},
      {3, 1500, 500, 3}, {3, 500, 1200, 1}, {4, 1000, 700, 2},
      {6, 1240, 680, 3}, {8, 1600, 700, 4}, {8, 1000, 1000, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::qt::gridColumns(c.tiles, c.width, c.height), c.columns)
        << c.tiles << " tiles in " << c.width << "x" << c.height;
  }
}

}  // namespace
