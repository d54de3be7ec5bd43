#include "app/qt/line/line_arguments.h"

#include <algorithm>
#include <set>

#include "link/port_name.h"

namespace app::qt {

namespace {

// "--log FILE" or "--log=FILE": the value, or nothing when the argument is another one.
std::optional<std::string> valueOf(const std::string& option, const std::vector<std::string>& args,
                                   std::size_t& i) {
  const std::string& a = args[i];
  if (a == option) {
    if (i + 1 >= args.size()) return std::string();
    return args[++i];
  }
  if (a.rfind(option + "=", 0) == 0) return a.substr(option.size() + 1);
  return std::nullopt;
}

}  // namespace

bool isLineMode(const std::vector<std::string>& arguments) {
  return std::find(arguments.begin() + std::min<std::size_t>(arguments.size(), 1), arguments.end(),
                   "--line") != arguments.end();
}

LineParse parseLineArguments(const std::vector<std::string>& args) {
  LineArguments out;
  std::set<int> seen;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--line") continue;
    if (auto port = valueOf("--port", args, i)) {
      // A name that cannot be a port is a mistake in the command, never a port to wait for.
      const int number = serial::portNumber(*port, serial::PortNameRule::Strict);
      if (port->empty()) return {std::nullopt, "после --port нужно имя порта, например COM7"};
      if (number == 0) {
        return {std::nullopt, "«" + *port + "» — не имя порта: допустимы COM1…COM255"};
      }
      if (!seen.insert(number).second) return {std::nullopt, "порт " + *port + " указан дважды"};
      out.ports.push_back(*port);
    } else if (auto log = valueOf("--log", args, i)) {
      if (log->empty()) return {std::nullopt, "после --log нужно имя файла журнала"};
      out.logPath = *log;
    } else if (auto wait = valueOf("--boot-wait", args, i)) {
      // Whole seconds, 1 to 600, as the terminal watch takes them: a typo must not make the
      // line wait for hours or not at all.
      const bool digits = !wait->empty() && wait->size() <= 3 &&
                          wait->find_first_not_of("0123456789") == std::string::npos;
      const int seconds = digits ? std::stoi(*wait) : 0;
      if (seconds < 1 || seconds > 600) {
        return {std::nullopt, "--boot-wait: целое число секунд от 1 до 600"};
      }
      out.bootWaitSeconds = seconds;
    } else {
      return {std::nullopt, "неизвестный параметр: " + args[i]};
    }
  }
  return {out, {}};
}

std::string lineUsage(const std::string& program) {
  return program + " --line [--port COMn]... [--log ФАЙЛ] [--boot-wait СЕКУНДЫ]";
}

}  // namespace app::qt
