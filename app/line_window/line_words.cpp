/*
 * Builds the Russian sentences of the line window from port refusals, log errors, halts and
 * counts. The public functions choose a sentence by cause or kind, and the helpers above them
 * supply its parts: the node or port it is about, the holder, the access rights, the system error.
 * Names and texts that come with a refusal pass through named() on their way into a sentence.
 * Nothing is kept between calls, and a value without a case of its own falls out of its switch to
 * a general wording or an empty string.
 */
#include "app/line_window/line_words.h"

namespace app::line_window {

namespace {

using Cause = serial::PortRefusal::Cause;
using Kind = serial::PortRefusal::Kind;

// A name as the system gave it, without control characters that would break the tile's lines.
std::string named(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    // The cast matters where char is signed: bytes of UTF-8 letters, 0x80 and above, would be
    // negative there, pass for less than 0x20 and turn into '?'.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return out;
}

// The device node where it tells more than the tile's title: a Windows device path ("\\.\COM7")
// only repeats the port's name.
std::string node(const serial::PortRefusal& r) {
  // rfind() from position 0 can match only at the start, so this is a prefix test. An empty result
  // means the node adds nothing, and subject() then speaks of the port instead.
  if (r.node.rfind("\\\\.\\", 0) == 0) return {};
  return named(r.node);
}

// What the words are about: the node, or the port itself where the node says nothing more.
std::string subject(const serial::PortRefusal& r) {
  const std::string n = node(r);
  return n.empty() ? std::string("порт") : n;
}

// 1 процесс, 2 процесса, 5 процессов.
std::string processes(int n) {
  const int tens = n % 100, ones = n % 10;
  // The last two digits are tested first, because 11 to 14 do not follow their last digit: 11 and
  // 112 take "процессов", while 21 takes "процесс" and 22 "процесса".
  const char* word = (tens >= 11 && tens <= 14) ? "процессов"
                     : ones == 1                ? "процесс"
                     : (ones >= 2 && ones <= 4) ? "процесса"
                                                : "процессов";
  return std::to_string(n) + " " + word;
}

std::string holderText(const serial::PortHolder& h) {
  // Without a positive process number there is nothing to look up, so this comes before the
  // program's name is asked for.
  if (h.pid <= 0) return "программа, которую система не называет (блокировка без процесса)";
  const std::string program = serial::programName(h);
  // The number alone still lets the operator find the process when its program has no known name.
  if (program.empty()) return "процесс " + std::to_string(h.pid);
  return "программа «" + named(program) + "» (процесс " + std::to_string(h.pid) + ")";
}

std::string systemError(const serial::PortRefusal& r) {
  std::string out = "системная ошибка " + std::to_string(r.code);
  // The code is given even when the system has no text for it.
  if (!r.systemText.empty()) out += " (" + named(r.systemText) + ")";
  return out;
}

// What became of a write to the log.
std::string logErrorText(const line::LogError& e) {
  switch (e.kind) {
    case line::LogError::Kind::DiskFull:
      return "на диске нет места";
    case line::LogError::Kind::NotPermitted:
      return "нет прав на запись";
    case line::LogError::Kind::ReadOnly:
      return "диск только для чтения";
    case line::LogError::Kind::NoFolder:
      return "нет такой папки";
    case line::LogError::Kind::InUse:
      return "файл занят другой программой";
    // Other has no words of its own: it gets the system's number and, where there is one, the
    // system's text.
    case line::LogError::Kind::Other:
      break;
  }
  std::string out = "системная ошибка " + std::to_string(e.code);
  if (!e.systemText.empty()) out += ": " + named(e.systemText);
  return out;
}

std::string modeText(unsigned mode) {
  std::string digits;
  // Four octal digits, the highest first: shift 9 takes the setuid, setgid and sticky bits, then
  // come owner, group and others. Read and write for owner and group gives "0660"; bits above
  // these twelve are dropped.
  for (int shift = 9; shift >= 0; shift -= 3)
    digits += static_cast<char>('0' + ((mode >> shift) & 7));
  return digits;
}

// What stands at a node that is not a serial port.
std::string whatItIs(const serial::PortRefusal& r) {
  switch (r.cause) {
    case Cause::RegularFile:
      return "обычный файл";
    case Cause::Fifo:
      return "именованный канал";
    case Cause::Folder:
      return "папка";
    case Cause::Socket:
      return "сокет";
    case Cause::BlockDevice:
      return "блочное устройство (диск)";
    case Cause::AnyProgramsTerminal:
      return "терминал той программы, которая его откроет";
    case Cause::ConsoleDevice:
      return "системная консоль";
    case Cause::PtyMultiplexer:
      return "мультиплексор псевдотерминалов";
    case Cause::OwnTerminal:
      return "терминал, в котором работает эта программа";
    case Cause::OtherDevice:
      return r.driver.empty() ? std::string("символьное устройство другого рода")
                              : "символьное устройство драйвера ядра «" + named(r.driver) + "»";
    case Cause::TerminalWithoutLine:
      return "терминал без последовательной линии за ним";
    // refusalText() calls this only for causes where something else stands at the node. NotADevice
    // is one of them and has no case here, so it gets the words after the switch.
    default:
      break;
  }
  return "не устройство";
}

std::string noAccess(const serial::PortRefusal& r) {
  // Only the beginning of a sentence: it ends in a colon, and each caller adds the reason and the
  // remedy.
  return "нет прав на чтение и запись " + subject(r) + ": ";
}

std::string owners(const serial::PortRefusal& r) {
  return "владелец " + named(r.owner) + ", группа " + named(r.group) + ", права " +
         modeText(r.mode);
}

}  // namespace

std::string windowTitle(const std::string& editionLabel) {
  return "Линия обновления ПО — " + editionLabel;
}

std::string countsText(int updated, int failed, int notOurs) {
  // A label followed by its number needs no plural forms, unlike the text of processes().
  return "Обновлено: " + std::to_string(updated) + "    Ошибок: " + std::to_string(failed) +
         "    Не наших: " + std::to_string(notOurs);
}

std::string aboutText(const std::string& editionLabel, const std::string& imageSha256,
                      const std::string& logPath) {
  // substr() takes at most 12 characters, so a shorter digest is shown whole.
  return editionLabel + "   ·   образ SHA-256 " + imageSha256.substr(0, 12) + "   ·   " +
         (logPath.empty() ? std::string("журнал не ведётся") : "журнал: " + logPath);
}

std::string logWarningText(const std::string& logPath, const line::LogError& why) {
  // Capitalised because it opens the sentence after the sign; lineStoppedText() has the same words
  // in mid-sentence and starts them small.
  const std::string log = logPath.empty() ? std::string("Журнал") : "Журнал «" + logPath + "»";
  return "⚠ " + log + " не записывается (" + logErrorText(why) +
         "): устройства больше не обновляются. Закройте окно и проверьте журнал.";
}

std::string lineStoppedText(const std::string& logPath, const line::LogError& why) {
  const std::string log = logPath.empty() ? std::string("журнал") : "журнал «" + logPath + "»";
  return "Линия остановлена: " + log + " не записывается (" + logErrorText(why) + ")";
}

// startLine() calls this only after a log path was given, so there is no wording for an empty one,
// as the two texts above have.
std::string logNotOpenedText(const std::string& logPath, const line::LogError& why) {
  return "журнал «" + logPath + "» не записывается (" + logErrorText(why) +
         "); ни один порт не тронут";
}

std::string emptyLineText() {
  return "Портов пока нет. Окно следит за каждым последовательным портом, который появится после "
         "запуска.\n\nПодключите USB-адаптер или устройство с USB: его порт появится здесь сам.\n"
         "Чтобы следить за определёнными портами, запустите линию с их именами: --port COM7 "
         "--port COM8";
}

std::string closeQuestionText() {
  return "Идёт запись ПО в устройство. Если закрыть окно сейчас, запись будет прервана и "
         "устройство придётся записать заново.\n\nПрервать запись и закрыть окно?";
}

std::string soundSwitchText() {
  return "Звук";
}

std::string haltText(line::PortMachine::Halt halt) {
  switch (halt) {
    case line::PortMachine::Halt::WrittenOverAndOver:
      // The number comes from the machine's own limit, so the text follows when that constant
      // changes.
      return "записано " + std::to_string(line::PortMachine::kMaxWritesInARow) +
             " раза подряд, а порт снова слышит старую версию: новое ПО называет старую "
             "версию или устройство не принимает запись; устройству больше ничего не "
             "посылается";
    case line::PortMachine::Halt::LateAnswer:
      return "устройство ответило после того, как вопрос был оставлен, и могло принять "
             "следующий вопрос за данные ПО; ему больше ничего не посылается";
    case line::PortMachine::Halt::AnswerNotWhole:
      return "устройство начало ответ, но не закончило его (ответ не завершился или его "
             "остаток не пришёл вовремя); записывать по неполному ответу нельзя, и ему больше "
             "ничего не посылается";
    case line::PortMachine::Halt::SlowerThanPatience:
      return "устройство отвечает медленнее, чем задано (--answer-within), и приняло вопросы "
             "VERS за данные ПО; ему больше ничего не посылается";
    // A port that has not halted has nothing to explain and gets an empty text.
    case line::PortMachine::Halt::None:
      break;
  }
  return {};
}

std::string refusalText(const serial::PortRefusal& r) {
  switch (r.cause) {
    case Cause::NotAPortName:
      return "«" + named(r.name) + "» — не имя порта: допустимы COM1…COM255";
    case Cause::NotInPortTable:
      return "такого порта нет в системе";
    case Cause::NoDevice:
      // With a Windows device path node() is empty, and the sentence speaks of the port without
      // naming it, since the tile's title already does.
      return node(r).empty() ? std::string("порта нет в системе: адаптер отключён?")
                             : "устройства " + node(r) + " нет: адаптер отключён?";
    case Cause::LinkLeadsNowhere:
      // Both ends are named: the link that was asked for and the target that is missing.
      return node(r) + " ведёт к " + named(r.target) + ", а его нет: адаптер отключён?";
    case Cause::NodeUnreachable:
      return subject(r) + " недоступен: " + systemError(r);
    case Cause::EmptySlot:
      return "на " + subject(r) +
             " нет микросхемы порта: ядро держит для неё место, но никто "
             "не отвечает";
    case Cause::NoHardware:
      return "на " + subject(r) +
             " не отвечает оборудование: место порта пустое или адаптер "
             "только что отключён";
    case Cause::HeldBy: {
      std::string who;
      // Holders are joined by commas, each in its own form: "программа «a» (процесс 10), процесс
      // 11". The separator goes in before every entry but the first, which finds `who` still
      // empty.
      for (const serial::PortHolder& h : r.holders) {
        if (!who.empty()) who += ", ";
        who += holderText(h);
      }
      return subject(r) + " занят: его держит " + who;
    }
    case Cause::SystemConsole:
      return subject(r) + " занят системной консолью: на него идут сообщения ядра";
    case Cause::InExclusiveUse:
      // The holder is unknown for one of two reasons: the system hides other users' processes
      // altogether, or a number of them could not be looked into. With 3 unseen it reads "система
      // не показывает 3 процесса других пользователей".
      return subject(r) + " занят другой программой, но какой — не видно: " +
             (r.processesHidden ? std::string("система скрывает процессы других пользователей")
                                : "система не показывает " + processes(r.unseenProcesses) +
                                      " других пользователей");
    case Cause::StaleExclusiveMark:
      return subject(r) +
             " помечен как занятый, но ни одна программа его не держит (метку "
             "оставила прерванная программа); метка снимется, когда устройство подключат "
             "заново или программа на другом конце линии закроет его";
    case Cause::LockedJustNow:
      return subject(r) + " только что заняла другая программа";
    case Cause::InUseUnnamed:
      return subject(r) + " занят другой программой (система не называет какой)";
    case Cause::JoinGroup:
      return noAccess(r) + "он принадлежит группе «" + named(r.group) +
             "»; добавьте пользователя в эту группу и войдите в систему заново";
    case Cause::LogInAgain:
      return noAccess(r) + "пользователь уже добавлен в группу «" + named(r.group) +
             "», но с тех пор не входил в систему заново; войдите заново";
    // One sentence serves both causes and differs only in who has access. Owner, group and octal
    // rights follow in brackets, so that an administrator sees what to change.
    case Cause::OnlyOwner:
    case Cause::OnlyRoot:
      return noAccess(r) + "он открыт только " +
             (r.cause == Cause::OnlyRoot ? "администратору" : "своему владельцу") + " (" +
             owners(r) +
             "); доступ может дать администратор, например отдав устройство группе «dialout» "
             "с правами 0660";
    case Cause::ChangedWhileOpening:
      return subject(r) + " сменился другим устройством, пока открывался";
    // These causes share one frame, and whatItIs() supplies the noun. A new cause of this sort
    // needs a case in both switches, or it ends in the general sentence at the end.
    case Cause::RegularFile:
    case Cause::Fifo:
    case Cause::Folder:
    case Cause::Socket:
    case Cause::BlockDevice:
    case Cause::NotADevice:
    case Cause::AnyProgramsTerminal:
    case Cause::ConsoleDevice:
    case Cause::PtyMultiplexer:
    case Cause::OwnTerminal:
    case Cause::OtherDevice:
    case Cause::TerminalWithoutLine:
      return subject(r) + " — не последовательный порт: это " + whatItIs(r);
    case Cause::SystemCall:
      // The node is added only where it tells something, as in "системная ошибка 5 на
      // /dev/ttyUSB0".
      return node(r).empty() ? systemError(r) : systemError(r) + " на " + node(r);
    case Cause::LineSettingsRefused:
      return subject(r) +
             " не принял настройки линии (38462 бит/с, 8 бит данных, без "
             "чётности, 1 стоповый бит)";
    case Cause::ThreadNotStarted:
      return "не удалось запустить поток приёма (" + named(r.systemText) + ")";
    // Unknown leaves the switch for the closing sentence, so a refusal is never shown without
    // words.
    case Cause::Unknown:
      break;
  }
  return "система не сказала почему";
}

std::string refusalAdvice(const serial::PortRefusal& r) {
  // Chosen by the coarser kind, not the cause: the advice stays one short line, and tileView()
  // puts the full reason from refusalText() beside it.
  switch (r.kind()) {
    case Kind::Absent:
      return "Порта нет: подключите адаптер";
    case Kind::Busy:
      return "Порт занят другой программой: закройте её";
    case Kind::NotPermitted:
      return "Нет доступа к порту";
    case Kind::NotASerialPort:
      return "Это не последовательный порт";
    // A system error suggests no step to take, so it gets the general line below.
    case Kind::SystemError:
      break;
  }
  return "Порт нельзя использовать";
}

}  // namespace app::line_window
