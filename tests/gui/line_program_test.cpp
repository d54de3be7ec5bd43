// The line window as a program: its command line refused in a box with the exit code the
// terminal watch gives; the real program on the offscreen platform ended by the system as
// Ctrl+C ends the watch.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <thread>

#include "app/qt/line/line_program.h"
#include "line_bench.h"
#include "released_port.h"

namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

TEST(LineProgram, AWrongCommandLineOrLogIsRefusedInABoxBeforeAnyPortIsTouched) {
  const struct {
    Args args;
    int code;
    QString says;
  } cases[] = {
      {{"updater-guard", "--line", "--port", "COM0"}, 64, "«COM0» — не имя порта"},
      {{"updater-guard", "--line", "--boot-wait", "0"}, 64, "--boot-wait"},
      {{"updater-guard", "--line", "--port", "COM1", "--log", "/no/such/folder/line.log"},
       74,
       "журнал «/no/such/folder/line.log» не записывается (нет такой папки); ни один порт не "
       "тронут"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    line_bench::Line line;  // the port folder the station would look at
    auto& device = line.device("COM1", {"--id", line_bench::kOld});
    QString said;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || box->objectName() != QStringLiteral("LineRefused")) return;
      said = box->text();
      box->button(QMessageBox::Ok)->click();
    });
    answer.start(20);
    QTimer::singleShot(10s, [] { QApplication::closeAllWindows(); });
    EXPECT_EQ(app::qt::runLineProgram(c.args), c.code);
    EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
    EXPECT_TRUE(said.contains("--line [--port COMn]") || c.code != 64) << said.toStdString();
    device.stop();
    EXPECT_EQ(line.report("COM1", 1).number("queries"), 0) << "a port was touched";
  }
}

// The real program: SIGTERM in the middle of a transfer records it as interrupted, releases
// the port and ends with 0, as closing the window does.
TEST(LineProgram, TheRealProgramEndsOnSigtermAsTheWatchEndsOnCtrlC) {
  line_bench::Line line;
  auto& device = line.device("COM1", {"--id", line_bench::kOld, "--slow-ms", "30"});
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_CONFIG_HOME", line.dir.file("config").c_str(), 1);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execl(UPDATER_GUARD_PATH, UPDATER_GUARD_PATH, "--line", "--port", "COM1", "--log",
            line.log.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  // The device names itself within a second; then about a tenth of its blocks go out.
  std::this_thread::sleep_for(4s);
  ::kill(pid, SIGTERM);
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + 15s;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "the program did not end after SIGTERM";
    }
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  cli_tests::expectReleased(device.slavePath());
  device.stop();
  const auto records = line.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].at("outcome"), "interrupted");
  EXPECT_EQ(records[0].at("program"), "updater-guard");
  const auto r = line.report("COM1", 1);
  EXPECT_FALSE(r.flag("pusk_seen"));
  EXPECT_GT(r.number("blocks_received"), 0);
  EXPECT_LE(r.number("blocks_received"), std::stoi(records[0].at("blocks_acknowledged")) + 1);
}

}  // namespace
