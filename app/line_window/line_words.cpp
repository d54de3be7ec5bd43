#include "app/line_window/line_words.h"

namespace app::line_window {

std::string windowTitle(const std::string& editionLabel) {
  return "Линия обновления ПО — " + editionLabel;
}

std::string countsText(int updated, int failed, int notOurs) {
  return "Обновлено: " + std::to_string(updated) + "    Ошибок: " + std::to_string(failed) +
         "    Не наших: " + std::to_string(notOurs);
}

std::string aboutText(const std::string& editionLabel, const std::string& imageSha256,
                      const std::string& logPath) {
  return editionLabel + "   ·   образ SHA-256 " + imageSha256.substr(0, 12) + "   ·   " +
         (logPath.empty() ? std::string("журнал не ведётся") : "журнал: " + logPath);
}

std::string logWarningText(const std::string& why) {
  return "⚠ Журнал не записывается (" + why +
         "): устройства больше не обновляются. Закройте окно и проверьте журнал.";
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
      return "записано " + std::to_string(line::PortMachine::kMaxWritesInARow) +
             " раза подряд, а порт снова слышит старую версию: новое ПО называет старую "
             "версию или устройство не принимает запись; устройству больше ничего не "
             "посылается";
    case line::PortMachine::Halt::LateAnswer:
      return "устройство ответило после того, как вопрос был оставлен, и могло принять "
             "следующий вопрос за данные ПО; ему больше ничего не посылается";
    case line::PortMachine::Halt::None:
      break;
  }
  return {};
}

}  // namespace app::line_window
