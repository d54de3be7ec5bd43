/*
 * Shows the station's latest snapshot as a grid of port tiles, renewed by a timer. Each refresh
 * takes a snapshot, adds the missing tiles, plays the new verdicts' sounds and updates the tiles;
 * tile i stands for port i, and tiles are only ever appended. Closing takes two passes: the first
 * close event is ignored and interrupts the station, and the refresh that finds it stopped sets
 * released_ and closes again, this time for good.
 */
#include "app/qt/line/line_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>
#include <algorithm>

#include "app/line_window/line_words.h"
#include "app/line_window/tile_grid.h"
#include "app/line_window/tile_look.h"
#include "app/line_window/tile_view.h"
#include "app/qt/line/port_tile.h"

namespace app::qt {

namespace {

namespace lw = app::line_window;

QString qText(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

const QString kSoundKey = QStringLiteral("line/sound");

QLabel* plainLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

void setPixelSize(QWidget* w, int pixels, bool bold) {
  QFont font = w->font();
  font.setPixelSize(pixels);
  font.setBold(bold);
  w->setFont(font);
}

}  // namespace

// Members are initialised in the order the header declares them: field_ must stay ahead of grid_
// and emptyHint_, which are built on it.
LineWindow::LineWindow(Setup setup)
    : s_(std::move(setup)),
      logWarning_(plainLabel(this)),
      counts_(plainLabel(this)),
      about_(plainLabel(this)),
      soundSwitch_(new QCheckBox(qText(lw::soundSwitchText()), this)),
      field_(new QWidget(this)),
      grid_(new QGridLayout(field_)),
      emptyHint_(plainLabel(field_)) {
  setObjectName(QStringLiteral("LineWindow"));
  setWindowTitle(qText(lw::windowTitle(s_.editionLabel.toStdString())));

  const lw::TileColours alarm = lw::logWarningColours();
  logWarning_->setObjectName(QStringLiteral("LogWarning"));
  logWarning_->setWordWrap(true);
  // Without this the label would not paint its palette's Window colour, and the alarm background
  // would not show.
  logWarning_->setAutoFillBackground(true);
  QPalette p = logWarning_->palette();
  p.setColor(QPalette::Window, QColor(alarm.background.r, alarm.background.g, alarm.background.b));
  p.setColor(QPalette::WindowText, QColor(alarm.text.r, alarm.text.g, alarm.text.b));
  logWarning_->setPalette(p);
  logWarning_->setMargin(8);
  setPixelSize(logWarning_, 22, true);
  logWarning_->setVisible(false);

  counts_->setObjectName(QStringLiteral("Counts"));
  setPixelSize(counts_, 28, true);
  setPixelSize(soundSwitch_, 18, false);
  soundSwitch_->setObjectName(QStringLiteral("SoundSwitch"));
  // Set before the signal is connected, so restoring the remembered choice does not write it back.
  // With nothing stored yet the sound is on.
  soundSwitch_->setChecked(s_.settings.value(kSoundKey, true).toBool());
  connect(soundSwitch_, &QCheckBox::toggled, this, [this](bool on) {
    s_.settings.setValue(kSoundKey, on);
    // Written out at once rather than at some later moment, so the choice does not depend on how
    // the program ends.
    s_.settings.sync();
  });
  about_->setObjectName(QStringLiteral("About"));
  about_->setWordWrap(true);
  about_->setText(qText(lw::aboutText(s_.editionLabel.toStdString(), s_.imageSha256.toStdString(),
                                      s_.logPath.toStdString())));

  emptyHint_->setObjectName(QStringLiteral("EmptyHint"));
  emptyHint_->setWordWrap(true);
  emptyHint_->setAlignment(Qt::AlignCenter);
  emptyHint_->setMargin(24);
  emptyHint_->setText(qText(lw::emptyLineText()));
  setPixelSize(emptyHint_, 22, false);
  grid_->addWidget(emptyHint_, 0, 0);

  auto* top = new QHBoxLayout;
  top->addWidget(counts_, 1);
  top->addWidget(soundSwitch_);
  grid_->setSpacing(8);
  grid_->setContentsMargins(0, 0, 0, 0);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(logWarning_);
  layout->addLayout(top);
  layout->addWidget(about_);
  layout->addWidget(field_, 1);
  resize(1024, 720);

  // Called once directly: it fills shown_, which tileOf dereferences, and spares the window an
  // empty first tenth of a second.
  refresh();
  connect(&timer_, &QTimer::timeout, this, &LineWindow::refresh);
  timer_.start(kRefreshMilliseconds);
}

LineWindow::~LineWindow() = default;

// Finds the port's index in the shown snapshot and returns the tile at the same index, or null
// when no watched port has that name.
PortTile* LineWindow::tileOf(const std::string& port) const {
  const auto& ports = shown_->ports;
  for (std::size_t i = 0; i < ports.size() && i < tiles_.size(); ++i) {
    if (ports[i].machine.port() == port) return tiles_[i];
  }
  return nullptr;
}

void LineWindow::addTile() {
  auto* tile = new PortTile(field_);
  const std::size_t index = tiles_.size();
  // The index is captured by value and stays right for the tile's whole life, because tiles are
  // neither removed nor reordered.
  connect(tile, &PortTile::goOnAsked, this, [this, index] { s_.station.goOn(index); });
  tiles_.push_back(tile);
  // isVisible is false until the window itself is shown, as during the constructor's refresh, so
  // the grid is asked as well; otherwise the hint would keep its cell under the first tile.
  if (emptyHint_->isVisible() || grid_->indexOf(emptyHint_) >= 0) {
    grid_->removeWidget(emptyHint_);
    emptyHint_->setVisible(false);
  }
  // Zero gets past the early return in arrangeTiles. A fourth tile may leave the grid at two
  // columns, yet it still has to be placed.
  columns_ = 0;  // laid out anew
  arrangeTiles();
}

// Places the tiles row by row, and does nothing while the column count stays the same. With 5
// tiles in 3 columns there are (5 + 2) / 3 = 2 rows, and tile 4 lands in row 1, column 1.
void LineWindow::arrangeTiles() {
  const int n = static_cast<int>(tiles_.size());
  const int columns =
      lw::gridColumns(n, std::max(field_->width(), 1), std::max(field_->height(), 1));
  if (columns == columns_) return;
  columns_ = columns;
  for (PortTile* t : tiles_) grid_->removeWidget(t);
  // A QGridLayout does not shrink its row and column counts, so stretches left from a wider or
  // taller arrangement would go on claiming space for empty cells.
  for (int i = 0; i < grid_->columnCount(); ++i) grid_->setColumnStretch(i, 0);
  for (int i = 0; i < grid_->rowCount(); ++i) grid_->setRowStretch(i, 0);
  for (int i = 0; i < n; ++i) {
    grid_->addWidget(tiles_[i], i / columns, i % columns);
    tiles_[i]->setVisible(true);
  }
  const int rows = (n + columns - 1) / columns;
  for (int c = 0; c < columns; ++c) grid_->setColumnStretch(c, 1);
  for (int r = 0; r < rows; ++r) grid_->setRowStretch(r, 1);
}

void LineWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrangeTiles();
}

void LineWindow::refresh() {
  shown_ = s_.station.snapshot();
  const line::StationSnapshot& s = *shown_;
  while (tiles_.size() < s.ports.size()) addTile();
  // The new verdicts are collected on every refresh, with the sound on or off; the switch only
  // decides whether each one is played.
  for (const run::Outcome& o : newVerdicts_.in(s)) {
    if (soundSwitch_->isChecked()) s_.sounds.play(lw::soundFor(o));
  }
  const std::vector<lw::TileView> views = lw::tileViews(s, s_.logPath.toStdString(), s_.now());
  const bool progressFrame = frames_.step();
  for (std::size_t i = 0; i < views.size() && i < tiles_.size(); ++i) {
    // Between progress frames a tile whose progress alone changed is left as it is. Its stored
    // view stays old, so the difference is found again at the next frame and nothing is lost.
    if (!progressFrame && lw::progressOnly(tiles_[i]->view(), views[i])) continue;
    const line::PortSnapshot& p = s.ports[i];
    tiles_[i]->display(qText(lw::tileTitle(p.machine.port(), p.adapter)), views[i]);
  }
  const bool stopped = !s.logFailure.empty();
  counts_->setText(qText(lw::countsText(s.updated, s.failed, s.notOurs)));
  // The text is set when the warning first appears; once visible it is neither rewritten nor
  // hidden again.
  if (stopped && !logWarning_->isVisible()) {
    logWarning_->setText(qText(lw::logWarningText(s_.logPath.toStdString(), s.logError)));
    logWarning_->setVisible(true);
  }
  // Every port let go after the close: the window may go.
  if (closing_ && s.interrupted && s.stopped && !released_) {
    // Must be set before close(), which calls closeEvent straight away: without it the event would
    // be ignored again, and with the timer stopped no refresh would try once more.
    released_ = true;
    timer_.stop();
    close();
  }
}

bool LineWindow::writing() const {
  const auto& ports = s_.station.snapshot()->ports;
  return std::any_of(ports.begin(), ports.end(), [](const line::PortSnapshot& p) {
    return p.machine.stage() == line::PortMachine::Stage::Updating;
  });
}

// The station goes on while the question is open: a transfer may end meanwhile, and is then
// recorded as it ended.
bool LineWindow::confirmStop() {
  QMessageBox box(QMessageBox::Question, windowTitle(), qText(lw::closeQuestionText()),
                  QMessageBox::NoButton, this);
  box.setObjectName(QStringLiteral("CloseQuestion"));
  QPushButton* stopButton =
      box.addButton(QStringLiteral("Прервать и закрыть"), QMessageBox::DestructiveRole);
  QPushButton* keep = box.addButton(QStringLiteral("Продолжить запись"), QMessageBox::RejectRole);
  // Enter and Escape both keep the transfer going; only a deliberate press of the other button
  // interrupts it.
  box.setDefaultButton(keep);
  box.setEscapeButton(keep);
  box.exec();
  return box.clickedButton() == stopButton;
}

// Only asks for the stop and returns. The timer must keep running afterwards, since refresh is
// what notices that the station has stopped and closes the window.
void LineWindow::stop() {
  closing_ = true;
  s_.station.interrupt();
}

void LineWindow::closeBySystem() {
  // Several requests may arrive, such as a signal and then the session's end; the station is
  // interrupted for the first alone.
  if (!closing_) stop();
}

void LineWindow::closeEvent(QCloseEvent* event) {
  if (released_) {
    event->accept();
    return;
  }
  // The window closes only once every port is let go, from the next step on.
  event->ignore();
  // A stop is already under way, so further clicks on the close button neither ask nor interrupt
  // again.
  if (closing_) return;
  if (writing() && !confirmStop()) return;
  // The question runs its own event loop, in which closeBySystem may already have begun the stop,
  // so closing_ is checked a second time.
  if (!closing_) stop();
}

}  // namespace app::qt
