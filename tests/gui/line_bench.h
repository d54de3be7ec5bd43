#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/line_window/verdict_sounds.h"
#include "app/qt/line/line_window.h"
#include "line/run_recorder.h"
#include "line/station_thread.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace line_bench {

const std::string kOld = "QUORVANDELL A1 8.4";
const std::string kOlder = "QUORVANDELL A1 8.3";
const std::string kNew = "QUORVANDELL A1 8.5";

// The sounds the window asked for, in order, instead of playing them.
class RecordingSounds : public app::line_window::VerdictSounds {
 public:
  void play(app::line_window::VerdictSound sound) override { played.push_back(sound); }
  std::vector<app::line_window::VerdictSound> played;
  int count(app::line_window::VerdictSound sound) const;
};

// What the accessibility tree says of a widget: its name and description.
struct Spoken {
  QString name;
  QString description;
  QString all() const { return name + "\n" + description; }
};
Spoken spoken(QWidget* widget);

// Every text a port's tile said, in order, read through the accessibility tree as often as a
// screen reader would look: the stages a test expects must all have been said.
class TileHistory {
 public:
  explicit TileHistory(const app::qt::LineWindow& window);
  void look();
  const std::vector<Spoken>& of(const std::string& port) { return said_[port]; }
  // Whether the tile said each part in this order (each within one reading).
  bool saidInOrder(const std::string& port, const QStringList& parts);
  // All it said, one reading a line, for a failing test's message.
  std::string text(const std::string& port);

 private:
  const app::qt::LineWindow& window_;
  std::map<std::string, std::vector<Spoken>> said_;
  QTimer timer_;
};

// A line of simulated devices published in a port folder of its own, a station over it with
// its log, and the line window on it, in this process, shown.
struct Line {
  integration::TempDir dir;
  std::string ports = dir.file("ports");
  std::string log = dir.file("line.log");
  QSettings settings{QString::fromStdString(dir.file("settings.ini")), QSettings::IniFormat};
  RecordingSounds sounds;
  std::map<std::string, std::unique_ptr<integration::SimProcess>> sims;
  std::unique_ptr<line::RunRecorder> recorder;
  // What the station asks of the system; empty members are the system's own.
  line::StationPlatform platform;
  std::unique_ptr<line::StationThread> station;
  std::unique_ptr<app::qt::LineWindow> window;
  std::unique_ptr<TileHistory> history;

  Line();
  ~Line();
  // A device on `port`; its image and report go to <dir>/<port>.bin and .json (.devN each).
  integration::SimProcess& device(const std::string& port, std::vector<std::string> options);
  // The window over `watched`, logging to `logPath` (the bench's log when empty).
  void open(const std::vector<std::string>& watched, const std::string& logPath = {});

  Spoken tile(const std::string& port);
  bool waitForTile(const std::string& port, const QString& part,
                   std::chrono::milliseconds deadline = std::chrono::seconds(30));
  // Closes the window as its close button does and waits until it has closed.
  bool closeAndWait(std::chrono::milliseconds deadline = std::chrono::seconds(15));

  integration::SimReport report(const std::string& port, int device) const;
  // Proof of an update at the device: exactly the image, then "PUSK", then only "VERS".
  void expectUpdated(const std::string& port, int device) const;
  // The log's records as (port, outcome, boot) in order.
  std::vector<std::map<std::string, std::string>> records() const;
};

// Answers the next question box the window asks with the button of this text, from the event
// loop that the box runs; what it asked is kept.
class Answer {
 public:
  explicit Answer(const QString& button);
  bool asked() const { return !question_.isEmpty(); }
  const QString& question() const { return question_; }

 private:
  QString button_;
  QString question_;
  QTimer timer_;
};

}  // namespace line_bench
