// The program from its command line to its exit code: the "/ih" box, a normal start, and
// the ends the system asks for; in this process, and as the real programs.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <thread>

#include "app/qt/program.h"
#include "gui_support.h"
#include "link/posix/port_table.h"
#include "link/posix/posix_backend.h"

// Two routes exercise the program. In this process, ProgramRun hands runProgram a backend factory
// and a polled callback plays the operator, because the call returns only once the program has
// ended; the callbacks store what they see in locals, and the expectations run afterwards. The
// real programs are spawned instead, watched through /proc until their SIGTERM handler is in
// place, then signalled and reaped. The order matters there: a signal sent before the handler
// exists would simply kill the child.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Args = std::vector<std::string>;

TEST(CommandLine, OnlyAnExactFirstInfoSwitchCounts) {
  const struct {
    Args args;
    bool info;
  } cases[] = {
      {{"updater", "/ih"}, true},  {{"updater", "/ih", "more"}, true}, {{"updater"}, false},
      {{"updater", "/IH"}, false}, {{"updater", "/Ih"}, false},        {{"updater", "/ih "}, false},
      {{"updater", "ih"}, false},  {{"updater", "x", "/ih"}, false},   {{}, false},
  };
  for (const auto& c : cases) {
    // Brackets around each argument make a trailing space visible in a failure message: the sixth
    // row prints as [updater][/ih ].
    std::string line;
    for (const std::string& a : c.args) line += "[" + a + "]";
    EXPECT_EQ(app::qt::isInfoSwitch(c.args), c.info) << line;
  }
}

// Runs the program in this process. `act` is called on the window thread every 20 ms while
// the program runs, until it says it is done; past the deadline every window is closed so
// that the run cannot hang.
struct ProgramRun {
  // The backend lists ports from this folder, so the machine's own ports play no part in a run.
  gui_support::TempFolder ports;
  // Counts calls of the backend factory: 0 shows that a run ended without asking for a port
  // backend, 1 that it asked once.
  int backendsMade = 0;
  bool deadlinePassed = false;

  // Blocks until the program ends, so everything `act` captures by reference must outlive this
  // call.
  int run(const Args& args, std::function<bool()> act, std::chrono::seconds deadline = 15s) {
    QTimer poll;
    poll.setInterval(20);
    // Stopping the poll once `act` returns true keeps a click, close or signal from being
    // repeated; false means try again in 20 ms.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (act()) poll.stop();
    });
    poll.start();
    QTimer::singleShot(deadline, [&] {
      deadlinePassed = true;
      QApplication::closeAllWindows();
    });
    const std::string folder = ports.path();
    return app::qt::runProgram(args, gui_support::guardEdition(),
                               [&, folder](serial::PostToChainThread post) {
                                 ++backendsMade;
                                 return std::make_unique<serial::PosixBackend>(
                                     serial::PortTable::fromFolder(folder), std::move(post));
                               });
  }
};

// Requires the window to be visible, so one function serves both as the sign that the window is up
// and, after a run, as proof that it has gone.
QWidget* shownMainWindow() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == QStringLiteral("MainWindow") && w->isVisible()) return w;
  }
  return nullptr;
}

TEST(InfoBox, ShowsItsTextsAloneAndEndsWithZero) {
  ProgramRun program;
  QString title, text;
  QMessageBox::StandardButtons buttons;
  // Starts as true so that the expectation below fails if the callback never reaches the box.
  bool owned = true;
  QStringList otherWindows;
  const int code = program.run({"updater-guard", "/ih"}, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The first polls may come before the box is shown.
    if (!box || !box->isVisible()) return false;
    title = box->windowTitle();
    text = box->text();
    buttons = box->standardButtons();
    owned = box->parentWidget() != nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w != box && w->isVisible()) otherWindows << w->objectName();
    }
    // The click comes last because it ends the box; its texts, buttons and parent have to be read
    // before.
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    return true;
  });
  EXPECT_FALSE(program.deadlinePassed) << "no information box";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(title, QStringLiteral("HiAsm Info"));
  EXPECT_EQ(text, QString::fromUtf8("Сделано в HiAsm."));
  EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  EXPECT_FALSE(owned);
  EXPECT_TRUE(otherWindows.isEmpty()) << otherWindows.join(u',').toStdString();
  EXPECT_EQ(program.backendsMade, 0) << "the ports were looked at";
  EXPECT_EQ(shownMainWindow(), nullptr);
}

// Any other command line starts the window; how it then ends.
enum class End { CloseBox, SigtermWhileDisabled, SigintWhileEnabled };
struct StartCase {
  const char* name;
  Args args;
  End end;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
// struct's raw bytes.
void PrintTo(const StartCase& c, std::ostream* os) {
  *os << c.name;
}

class NormalStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(NormalStart, ShowsTheWindowAndEndsWithZero) {
  ProgramRun program;
  bool sawBox = false;
  QString caption;
  bool ended = false;
  const int code = program.run(GetParam().args, [&] {
    // Looked at on each poll, even before the main window appears, so a box shown ahead of it is
    // noticed too.
    if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) sawBox = true;
    QWidget* w = shownMainWindow();
    if (!w) return false;
    caption = w->windowTitle();
    switch (GetParam().end) {
      case End::CloseBox:
        w->close();
        break;
      case End::SigtermWhileDisabled:
        w->setEnabled(false);  // as during a transfer
        // Raised in the test's own process: without a handler installed by the running program,
        // the default action would end the whole test run.
        std::raise(SIGTERM);
        break;
      case End::SigintWhileEnabled:
        std::raise(SIGINT);
        break;
    }
    // Tells an ending requested here from a run that returned before the window was seen.
    ended = true;
    return true;
  });
  EXPECT_FALSE(program.deadlinePassed) << "the window did not show or did not close";
  EXPECT_TRUE(ended);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(sawBox);
  EXPECT_EQ(caption, QStringLiteral("Quorvandell bootloader"));
  EXPECT_EQ(program.backendsMade, 1);
  EXPECT_EQ(shownMainWindow(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Program, NormalStart,
    ::testing::Values(StartCase{"NoArguments", {"updater-guard"}, End::CloseBox},
                      StartCase{"OtherCase", {"updater-guard", "/IH"}, End::CloseBox},
                      StartCase{"SwitchSecond", {"updater-guard", "x", "/ih"}, End::CloseBox},
                      StartCase{"SigtermInTransfer", {"updater-guard"}, End::SigtermWhileDisabled},
                      StartCase{"Sigint", {"updater-guard"}, End::SigintWhileEnabled}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The real programs: started on the offscreen platform over an empty port folder, ended by
// SIGTERM once they listen for it. Also started with the standard streams closed, as some
// launchers do: the program opens them on /dev/null before anything else can take their place.
struct ProgramCase {
  const char* name;
  const char* path;
  bool streamsClosed;
};
class RealProgram : public ::testing::TestWithParam<ProgramCase> {};

// Reads the link /proc/<pid>/fd/<fd>. readlink adds no terminator, so the string is built from the
// returned length; a failed read gives "(closed)".
std::string descriptorTarget(pid_t pid, int fd) {
  char target[256] = {};
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string("(closed)");
}

bool catchesSigterm(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // SigCgt is the hexadecimal mask of caught signals, with signal n at bit n-1. SIGTERM is 15 on
    // Linux, so bit 14 is tested: a mask of 4000 gives true. The label is 7 characters long, and
    // stoull skips the tab after it.
    if (line.rfind("SigCgt:", 0) == 0) {
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      return (mask >> (SIGTERM - 1)) & 1U;
    }
  }
  return false;
}

// The child's exit code once it has ended, or nullopt past the deadline.
std::optional<int> exitCode(pid_t pid, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    int status = 0;
    // A successful waitpid also reaps the child, so its pid must not be signalled or waited for
    // again. The status is asked before the deadline is checked, so a deadline of 0 ms still makes
    // one full check.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      // A death by signal is mapped as shells do it: SIGKILL, 9, gives 137, which cannot pass for
      // a clean 0.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (Clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

// The blocking wait after SIGKILL reaps the child, so no zombie stays behind.
void killChild(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

TEST_P(RealProgram, StartsAndEndsWithZeroOnSigterm) {
  gui_support::TempFolder ports;
  std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "UPDATER_PORTS_DIR=" + ports.path()};
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    // Inherited values of the two variables are dropped; with duplicates in the environment, the
    // child might read the wrong one.
    if (var.rfind("QT_QPA_PLATFORM=", 0) != 0 && var.rfind("UPDATER_PORTS_DIR=", 0) != 0) {
      env.push_back(var);
    }
  }
  std::vector<char*> envp;
  // These pointers lead into the strings of env, so env must not change until the spawn is done.
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string path = GetParam().path;
  char* argv[] = {path.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (GetParam().streamsClosed) {
    for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addclose(&actions, fd);
  }
  pid_t pid = -1;
  // posix_spawn returns the error number itself instead of setting errno, hence the comparison
  // with 0.
  const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0) << path;
  const auto started = Clock::now();
  std::optional<int> earlyEnd;
  const bool listening = QTest::qWaitFor(
      [&] {
        // An early end also stops the wait and makes `listening` true, which is why earlyEnd is
        // asserted before `listening` is looked at.
        earlyEnd = exitCode(pid, 0ms);
        return earlyEnd || catchesSigterm(pid);
      },
      20000);
  ASSERT_FALSE(earlyEnd) << path << " ended by itself with code " << *earlyEnd;
  if (!listening) {
    killChild(pid);
    FAIL() << path << " never got ready for SIGTERM";
  }
  if (GetParam().streamsClosed) {
    // Has to happen while the child runs, since its descriptor links vanish when it ends.
    for (int fd = 0; fd <= 2; ++fd) {
      EXPECT_EQ(descriptorTarget(pid, fd), "/dev/null") << "descriptor " << fd;
    }
  }
  ::kill(pid, SIGTERM);
  const auto asked = Clock::now();
  const std::optional<int> code = exitCode(pid, 10s);
  // Comes before the assertion below, which would leave the test with the child still running.
  if (!code) killChild(pid);
  std::printf("[ program ] %s: up after %.2f s, gone %.3f s after SIGTERM\n", path.c_str(),
              std::chrono::duration<double>(asked - started).count(),
              gui_support::secondsSince(asked));
  ASSERT_TRUE(code.has_value()) << "still running 10 s after SIGTERM";
  EXPECT_EQ(*code, 0);
}

INSTANTIATE_TEST_SUITE_P(Program, RealProgram,
                         ::testing::Values(ProgramCase{"Guard", UPDATER_GUARD_PATH, false},
                                           ProgramCase{"Noguard", UPDATER_NOGUARD_PATH, false},
                                           ProgramCase{"GuardWithStandardStreamsClosed",
                                                       UPDATER_GUARD_PATH, true}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
