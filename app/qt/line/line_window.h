#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/line_window/new_verdicts.h"
#include "app/line_window/tile_pacing.h"
#include "app/line_window/verdict_sounds.h"
#include "line/station_thread.h"

class QCheckBox;
class QGridLayout;
class QLabel;
class QSettings;

namespace app::qt {

class PortTile;

// The production line for the operator: a tile per watched port, the counts since the window
// opened, the edition, the image and the log, a warning across the top when the log cannot be
// written, a sound per verdict. It shows the station's machines and counts and holds no rules
// of its own: the station decides on its own thread, and the window shows its latest snapshot
// every tenth of a second and sends it the operator's commands.
class LineWindow : public QWidget {
  Q_OBJECT

 public:
  struct Setup {
    line::StationThread& station;
    line_window::VerdictSounds& sounds;
    QSettings& settings;  // the sound switch is remembered here
    QString editionLabel;
    QString imageSha256;
    QString logPath;  // empty: no log
    std::function<double()> now;
  };

  static constexpr int kRefreshMilliseconds = 100;

  explicit LineWindow(Setup setup);
  ~LineWindow() override;

  // Ends as Ctrl+C ends the watch (a transfer under way is recorded as interrupted, every port
  // released) without asking; the window closes once the station has stopped. For the system's
  // own requests to end (a signal, the session ending).
  void closeBySystem();

  const std::vector<PortTile*>& tiles() const { return tiles_; }
  PortTile* tileOf(const std::string& port) const;
  QLabel* counts() const { return counts_; }
  QLabel* logWarning() const { return logWarning_; }
  // What to do, shown in the empty field until the first port appears.
  QLabel* emptyHint() const { return emptyHint_; }
  QCheckBox* soundSwitch() const { return soundSwitch_; }
  // How many columns the tiles are laid out in now.
  int columns() const { return columns_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  void addTile();
  void arrangeTiles();
  bool writing() const;
  bool confirmStop();
  void stop();

  Setup s_;
  QTimer timer_;
  QLabel* logWarning_;
  QLabel* counts_;
  QLabel* about_;
  QCheckBox* soundSwitch_;
  QWidget* field_;
  QGridLayout* grid_;
  QLabel* emptyHint_;
  std::vector<PortTile*> tiles_;
  std::shared_ptr<const line::StationSnapshot> shown_;  // what the tiles show
  app::line_window::NewVerdicts newVerdicts_;
  app::line_window::ProgressFrames frames_;  // at which refresh a transfer's progress is shown
  int columns_ = 0;
  bool closing_ = false;   // a stop was asked for: close once the station has stopped
  bool released_ = false;  // every port let go: the window may close
};

}  // namespace app::qt
