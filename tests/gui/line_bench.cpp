/*
 * Runs the line window in the test's own process against simulated devices and collects what both
 * sides say. The bench points the station at its own port folder, starts a simulator process per
 * port, then builds recorder, station, window and history in that order, since each of the last
 * three uses the one before it. What the window shows is read as accessibility text, polled while
 * the event loop runs. What really happened is judged from the files that the simulators and the
 * recorder write.
 */
#include "line_bench.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/line_window/line_start.h"
#include "app/qt/line/port_tile.h"
#include "firmware/firmware_image.h"
#include "gui_support.h"
#include "json_line.h"

namespace line_bench {

namespace {

const std::string kSim = DEVICE_SIM_PATH;
const std::string kImageFile = GUARD_IMAGE_FILE;

// Only text ended by a newline counts: "a\nb" gives just "a", so a last record without its newline
// is left out.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) {
    out.push_back(text.substr(from, at - from));
  }
  return out;
}

}  // namespace

int RecordingSounds::count(app::line_window::VerdictSound sound) const {
  return static_cast<int>(std::count(played.begin(), played.end(), sound));
}

Spoken spoken(QWidget* widget) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
  if (a == nullptr) return {};
  return {a->text(QAccessible::Name), a->text(QAccessible::Description)};
}

// Looks happen only while events are processed, 20 ms apart at best; a text that comes and goes
// between two looks is not kept.
TileHistory::TileHistory(const app::qt::LineWindow& window) : window_(window) {
  QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
  timer_.start(20);
}

// The port is the first word of the tile's name before any colon. A reading equal to the last one
// kept is dropped, so the history holds changes, not ticks.
void TileHistory::look() {
  const auto& tiles = window_.tiles();
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const QString title = spoken(tiles[i]).name.section(QStringLiteral(":"), 0, 0);
    const std::string port = title.section(QStringLiteral(" "), 0, 0).toStdString();
    const Spoken now = spoken(tiles[i]);
    auto& said = said_[port];
    if (said.empty() || said.back().all() != now.all()) said.push_back(now);
  }
}

// One reading can satisfy only one part: if A and B first appear together, B needs a later reading
// that still holds it.
bool TileHistory::saidInOrder(const std::string& port, const QStringList& parts) {
  int next = 0;
  for (const Spoken& s : said_[port]) {
    if (next < parts.size() && s.all().contains(parts[next])) ++next;
  }
  return next == parts.size();
}

std::string TileHistory::text(const std::string& port) {
  std::string out;
  for (const Spoken& s : said_[port]) {
    out +=
        QString(s.all()).replace(QStringLiteral("\n"), QStringLiteral(" | ")).toStdString() + "\n";
  }
  return out;
}

Line::Line() {
  std::filesystem::create_directories(ports);
  // The station looks at the system's port table: this test's folder is that table.
  ::setenv("UPDATER_PORTS_DIR", ports.c_str(), 1);
}

// Taken down from the user to the used: the history's timer reads the window, the window refers to
// the station, and the station works on the simulators' ports. The recorder, which the station
// holds by plain pointer, goes after this body.
Line::~Line() {
  history.reset();
  window.reset();
  station.reset();
  sims.clear();
}

integration::SimProcess& Line::device(const std::string& port, std::vector<std::string> options) {
  options.insert(options.end(),
                 {"--image-out", dir.file(port + ".bin"), "--report", dir.file(port + ".json")});
  auto& sim = sims[port];
  sim = std::make_unique<integration::SimProcess>(kSim, ports, port, options);
  return *sim;
}

// Before a second call the earlier window and station must be gone, because assigning the recorder
// frees the one the station points to. A failed ASSERT leaves only this function, with no new
// station or window built.
void Line::open(const std::vector<std::string>& watched, const std::string& logPath) {
  line::LogError why;
  const line::RecordSource source{"gui-test", "updater-guard", "1.0.0", firmware::editionLabel(),
                                  firmware::imageSha256()};
  recorder = line::RunRecorder::open(logPath.empty() ? log : logPath, source, why);
  ASSERT_TRUE(recorder) << why.text;
  station = std::make_unique<line::StationThread>(line::StationSettings{
      watched, recorder.get(), 10.0, app::line_window::secondsNow, 4.0, platform});
  window = std::make_unique<app::qt::LineWindow>(app::qt::LineWindow::Setup{
      *station, sounds, settings, QString::fromUtf8(firmware::editionLabel()),
      QString::fromLatin1(firmware::imageSha256()),
      QString::fromStdString(logPath.empty() ? log : logPath), app::line_window::secondsNow});
  window->show();
  history = std::make_unique<TileHistory>(*window);
}

Spoken Line::tile(const std::string& port) {
  app::qt::PortTile* t = window->tileOf(port);
  return t != nullptr ? spoken(t) : Spoken{};
}

// The condition is tested before the deadline, so a deadline of 0 s means one look at the tile as
// it is now. A port without a tile reads as blank.
bool Line::waitForTile(const std::string& port, const QString& part,
                       std::chrono::milliseconds deadline) {
  return gui_support::waitFor([&] { return tile(port).all().contains(part); }, deadline);
}

// A question box runs its own event loop inside close(), so an Answer must exist before this call.
bool Line::closeAndWait(std::chrono::milliseconds deadline) {
  window->close();
  return gui_support::waitFor([&] { return !window->isVisible(); }, deadline);
}

integration::SimReport Line::report(const std::string& port, int device) const {
  return integration::SimReport::read(dir.file(port + ".json.dev" + std::to_string(device)));
}

void Line::expectUpdated(const std::string& port, int device) const {
  const std::string which = port + " device " + std::to_string(device);
  const integration::SimReport r = report(port, device);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two binary images.
  EXPECT_TRUE(integration::readFile(dir.file(port + ".bin.dev" + std::to_string(device))) ==
              integration::readFile(kImageFile))
      << which << " did not get exactly the image";
  EXPECT_TRUE(r.flag("pusk_seen")) << which;
  EXPECT_EQ(r.number("bytes_after_image"), 0) << which;
  // "VERS" is four bytes long, so whole queries leave no remainder: two make 8 bytes, while 9
  // would fail.
  EXPECT_EQ(static_cast<long>(r.number("bytes_after_pusk")) % 4, 0)
      << which << ": something other than VERS came after PUSK";
}

std::vector<std::map<std::string, std::string>> Line::records() const {
  std::vector<std::map<std::string, std::string>> out;
  for (const std::string& line : linesOf(integration::readFile(log))) {
    const auto parsed = cli_tests::parseJsonObject(line);
    // A bad line fails the test but is skipped, so the records after it move up one index.
    EXPECT_TRUE(parsed) << "not a whole JSON object: " << line;
    if (parsed) out.push_back(*parsed);
  }
  return out;
}

Answer::Answer(const QString& button) : button_(button) {
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || box->objectName() != QStringLiteral("CloseQuestion")) return;
    question_ = box->text();
    for (QAbstractButton* b : box->buttons()) {
      if (b->text() == button_) {
        // Stopped before the click, so that one Answer presses one button once, even if the click
        // starts another event loop.
        timer_.stop();
        b->click();
        return;
      }
    }
  });
  timer_.start(20);
}

}  // namespace line_bench
