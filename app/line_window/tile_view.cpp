/*
 * Turns the state of each port into the look, words and percent of its tile. tileViews() walks a
 * snapshot and calls tileView() for each port, which chooses by the machine's stage: a transfer
 * goes to writing(), a finished device to verdictView() and whatToDo(), and the other stages are
 * worded on the spot. When the snapshot holds a log failure, stoppedTile() then replaces each
 * result. Nothing is kept between calls; the time comes in as `now`.
 */
#include "app/line_window/tile_view.h"

#include "app/line_window/line_words.h"

#include <algorithm>
#include <cmath>

#include "elements/cp1251.h"
#include "firmware/firmware_image.h"
#include "probe/device_probe.h"

namespace app::line_window {

using run::Outcome;
using Stage = line::PortMachine::Stage;

namespace {

// In bytes of the raw reply, each of which takes one character on the tile.
constexpr std::size_t kReplyShownOnTile = 32;

// What a device says reaches the screen without its control characters.
std::string shown(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return out;
}

std::string headline(TileLook look, const std::string& words) {
  // A look without a symbol drops the space as well, so the words start the line.
  const std::string symbol = symbolText(tileSymbol(look));
  return symbol.empty() ? words : symbol + " " + words;
}

// "Устройство A1: 8.4 → 8.5"; an ellipsis after the arrow while the restart is awaited.
std::string deviceLine(const std::string& designation, const std::string& version,
                       const std::string& after = {}, bool awaited = false) {
  // One known part is enough for the line; it is left out only when both are missing.
  if (designation.empty() && version.empty()) return {};
  std::string line = "Устройство " + shown(designation) + ": " + shown(version);
  if (!after.empty()) line += " → " + shown(after);
  // A version already heard wins over the ellipsis: "8.4 → 8.5" once it is known, "8.4 → …" while
  // it is awaited.
  if (after.empty() && awaited) line += " → …";
  return line;
}

// A reply that named no device of ours, as far as it fits on a tile.
std::string replyText(const Outcome& o) {
  // Tested before the empty reply, so that a device that never stops talking is not reported as
  // silent.
  if (o.replyNeverQuiet) return "устройство говорит без остановки";
  if (o.reply.empty()) return "нет ответа на VERS";
  std::string out;
  // Taken as unsigned, bytes from 0x80 up compare above 0x7F and become dots. The output is plain
  // ASCII, so the cut cannot leave half a UTF-8 character.
  for (unsigned char c : o.reply.substr(0, kReplyShownOnTile)) {
    out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
  }
  // The reply kept may be shorter than the one received: with 32 bytes kept and a replyLength of
  // 200, the larger number still brings the ellipsis.
  const bool longer = std::max(o.replyLength, o.reply.size()) > kReplyShownOnTile;
  return "ответ: «" + out + (longer ? "…" : "") + "»";
}

std::string failureReason(const Outcome& o) {
  const std::string block = std::to_string(o.block);
  switch (o.reason) {
    case Outcome::Reason::WrongReply:
      // Comes before the block's text: once questions were taken as image data, the device's
      // slowness is the cause to name, and a block number would not show it.
      if (o.questionsAsImage > 0) {
        return "устройство приняло вопросы VERS (" + std::to_string(o.questionsAsImage) +
               ") за данные ПО: оно отвечает медленнее, чем задано --answer-within";
      }
      return "неверный ответ на блок " + block;
    case Outcome::Reason::Silence:
      return "нет ответа на блок " + block;
    case Outcome::Reason::FinalMarkMissing:
      return "нет отметки конца записи после блока " + block;
    case Outcome::Reason::WriteFailed:
      return "порт перестал принимать данные после блока " + block;
    case Outcome::Reason::ClosingUnconfirmed:
      return "команда запуска могла не дойти до устройства";
    case Outcome::Reason::LineGone:
      // A negative block means that none was reached, so there is no number to give.
      return o.block >= 0 ? "связь пропала после блока " + block + ": устройство отключено?"
                          : std::string("связь пропала до опознания устройства");
    case Outcome::Reason::NotIdentified:
      return replyText(o);
    case Outcome::Reason::NotOpened:
      return "порт не открылся: " + refusalText(o.refusal);
    case Outcome::Reason::Interrupted:
      return "прервано после " + std::to_string(o.blocksAcknowledged) + " блоков; порт освобождён";
    case Outcome::Reason::None:
      break;
  }
  return {};
}

TileView verdictView(const Outcome& o) {
  TileView v;
  v.look = verdictLook(o);
  v.device = deviceLine(o.device, o.version, o.versionAfter);
  // A first value only: the doubtful results below replace it with words about the restart.
  v.detail = failureReason(o);
  switch (v.look) {
    case TileLook::Updated:
      // Without the restart awaited, only the writing is certain, so the headline claims no more
      // than that.
      v.headline = headline(v.look, o.boot == Outcome::Boot::NotAwaited ? "ЗАПИСАНО" : "ОБНОВЛЕНО");
      if (o.boot == Outcome::Boot::NotAwaited) v.detail = "перезапуск устройства не дождались";
      break;
    case TileLook::Attention:
      v.headline = headline(v.look, "ПРОВЕРЬТЕ");
      if (o.boot == Outcome::Boot::Silent) {
        v.detail = "после перезапуска устройство не назвало ПО: новое ПО может не работать";
      } else if (o.boot == Outcome::Boot::Unconfirmed) {
        v.detail = "перезапуск не подтверждён: устройство на порту называет версию " +
                   shown(o.versionAfter) + " (это же устройство или уже следующее)";
      } else {
        // Only OtherVersion gets here: verdictLook() gives Attention for three results of the
        // restart, and the other two are handled above.
        v.detail = "после перезапуска устройство называет версию " + shown(o.versionAfter) +
                   ", а не " + o.expectedVersion + ": новое ПО может не работать";
      }
      break;
    case TileLook::Failed:
      v.headline = headline(v.look, "ОШИБКА");
      break;
    case TileLook::NotOurs:
      v.headline = headline(v.look, "НЕ НАШЕ");
      break;
    case TileLook::Interrupted:
      v.headline = headline(v.look, "ПРЕРВАНО");
      break;
    case TileLook::Unusable:
      v.headline = headline(v.look, "ПОРТ НЕДОСТУПЕН");
      break;
    case TileLook::Waiting:
    case TileLook::Working:
    case TileLook::Stopped:  // the whole line's state, never one device's verdict
      break;
  }
  return v;
}

std::string previous(const line::PortMachine& m) {
  if (!m.lastVerdict()) return {};
  const TileView v = verdictView(*m.lastVerdict());
  // For example "Предыдущее: ✓ ОБНОВЛЕНО (Устройство A1: 8.4 → 8.5)"; the brackets go when the
  // device was not named.
  return "Предыдущее: " + v.headline + (v.device.empty() ? "" : " (" + v.device + ")");
}

std::string identityLine(const line::Identity& id, bool awaited) {
  namespace cp = elements::cp1251;
  // The identity holds CP1251 bytes. They become UTF-8 here, before deviceLine() joins them with
  // its own UTF-8 words.
  return deviceLine(cp::toUtf8(id.designation), cp::toUtf8(id.version), {}, awaited);
}

TileView writing(const line::PortMachine& m, const run::Progress& p, double now) {
  TileView v;
  v.look = TileLook::Working;
  // No identification can be read from some answers; the device line then stays empty and the rest
  // is shown all the same.
  if (const auto id = probe::identification(m.updateFrom())) {
    v.device = identityLine({id->designation, id->version}, false);
  }
  if (!p.writing) {
    v.headline = "ОПОЗНАНО";
    v.activity = "Устройство опознано; запись начинается — не отключайте";
    return v;
  }
  // The clamp keeps the percent within 0 to 100 whatever count comes in. The division rounds down,
  // so 100 appears only with the last block: 299 of 300 would still be 99.
  const int blocks = std::clamp(p.blocks, 0, firmware::kImageBlocks);
  v.percent = blocks * 100 / firmware::kImageBlocks;
  v.headline = "ЗАПИСЬ " + std::to_string(v.percent) + " %";
  v.activity = "Запись: " + std::to_string(blocks) + " из " +
               std::to_string(firmware::kImageBlocks) + " блоков — не отключайте";
  const run::ProgressFigures f = run::progressFigures(p, now);
  // A stall goes before the estimate, which means little while the device is silent. Silence is
  // cut to whole seconds and time left is rounded up: 3.7 s of silence shows 3, 3.2 s left shows
  // 4, and 0 does not appear while time remains.
  if (f.stalledSeconds) {
    v.timeLeft = "нет ответа " + std::to_string(static_cast<int>(*f.stalledSeconds)) + " с";
  } else if (f.secondsLeft) {
    v.timeLeft = "осталось " + std::to_string(static_cast<int>(std::ceil(*f.secondsLeft))) + " с";
  }
  return v;
}

std::string whatToDo(TileLook look) {
  switch (look) {
    case TileLook::Updated:
    case TileLook::Attention:
      return "Готово: отключите устройство";
    case TileLook::NotOurs:
      return "Не наше устройство: отключите его";
    case TileLook::Interrupted:
      return "Запись прервана: отключите устройство";
    default:
      break;
  }
  // Failed has no case of its own above and takes this line.
  return "Ошибка записи: отключите устройство";
}

}  // namespace

TileView tileView(const line::PortMachine& m, const run::Progress& p, double now) {
  TileView v;
  switch (m.stage()) {
    case Stage::WaitingForPort:
      v.headline = "НЕТ ПОРТА";
      v.activity = "Ожидание порта: адаптер не подключён?";
      // The verdict of the device before stays readable after it was unplugged, until the next one
      // starts.
      v.detail = previous(m);
      return v;
    case Stage::PortUnusable:
      v.look = TileLook::Unusable;
      v.headline = headline(v.look, "ПОРТ НЕДОСТУПЕН");
      v.activity = refusalAdvice(m.reason());
      v.detail = refusalText(m.reason());
      return v;
    case Stage::WaitingForDevice:
      v.headline = "ОЖИДАНИЕ";
      v.activity = "Подключите устройство";
      v.detail = previous(m);
      return v;
    case Stage::Updating:
      return writing(m, p, now);
    case Stage::AwaitingBoot:
      v.look = TileLook::Working;
      v.headline = "ПЕРЕЗАПУСК";
      v.activity = "Записано; ожидание перезапуска устройства — не отключайте";
      // The old version with an ellipsis after the arrow, since the device has not named the new
      // one yet.
      if (m.known()) v.device = identityLine(*m.known(), true);
      return v;
    case Stage::Halted:
      v.look = TileLook::Attention;
      v.headline = headline(v.look, "ПРОВЕРЬТЕ");
      v.activity = "Запись остановлена: снимите устройство, затем нажмите на плитку";
      v.detail = haltText(m.halt());
      // Of all stages only this one asks for a click: the port stays halted until the operator
      // acts.
      v.goOnByClick = true;
      return v;
    case Stage::DeviceDone:
    case Stage::DeviceFailed:
    case Stage::DeviceNotOurs:
      break;
  }
  // A finished stage without a verdict is shown as waiting; the lines below dereference the
  // verdict and need one.
  if (!m.lastVerdict()) {
    v.headline = "ОЖИДАНИЕ";
    v.activity = "Подключите устройство";
    return v;
  }
  v = verdictView(*m.lastVerdict());
  // Set after verdictView(), whose result replaces the whole view.
  v.activity = whatToDo(v.look);
  return v;
}

TileView stoppedTile(const TileView& shown, const std::string& logPath, const line::LogError& why) {
  // Starts from a fresh view, so that no percent, time left or request for a click carries over
  // from the tile shown before; only the device line is kept.
  TileView v;
  v.look = TileLook::Stopped;
  // The square is written out here, not taken through headline(); it has to match symbolText() for
  // the Stopped look.
  v.headline = "■ ЛИНИЯ ОСТАНОВЛЕНА";
  v.activity = "Не подключайте устройства: закройте окно и проверьте журнал";
  v.device = shown.device;
  v.detail = lineStoppedText(logPath, why);
  return v;
}

std::vector<TileView> tileViews(const line::StationSnapshot& snapshot, const std::string& logPath,
                                double now) {
  std::vector<TileView> views;
  views.reserve(snapshot.ports.size());
  const bool stopped = !snapshot.logFailure.empty();
  for (const line::PortSnapshot& p : snapshot.ports) {
    views.push_back(tileView(p.machine, p.progress, now));
    // The normal tile is built first because the stopped one takes its device line from it.
    if (stopped) views.back() = stoppedTile(views.back(), logPath, snapshot.logError);
  }
  return views;
}

std::string tileTitle(const std::string& port, const serial::PortAdapter& adapter) {
  // Without a serial number there is nothing to tell adapters apart by, and the port's name stands
  // alone.
  if (adapter.adapter.serial.empty()) return port;
  return port + " · адаптер " + shown(adapter.adapter.serial);
}

}  // namespace app::line_window
