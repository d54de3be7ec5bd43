#!/usr/bin/env python3
"""Mutants that must die: single broken rules of the port machine, each applied to a copy of
the sources, built, and run through the line days. A mutant the days do not catch is a missing
check in the world; the unmutated copy must pass.

  mutants.py --source DIR --work DIR [--days N] [--station-days N] [--only NAME]

Each mutant runs N line days as drawn, N days of lines that declare a patience of 0.3 s, and
the station's days; it is caught when any of them breaks a promise.

Each mutant names an exact piece of line/port_machine.cpp and what it becomes; a piece that is
no longer in the code fails the run, so the list moves with the rules.
"""
import argparse
import os
import shutil
import subprocess
import sys

MACHINE = "line/port_machine.cpp"

# name, what it breaks, the piece, what it becomes
MUTANTS = [
    ("halt-instead-of-writing", "a port that halts instead of ever writing",
     "  updating_ = a.meant;\n",
     "  stopSending(Halt::WrittenOverAndOver);\n  return;\n  updating_ = a.meant;\n"),
    ("never-gone", "never gone after two unanswered questions",
     "if (unansweredInARow_ >= 2 && answeredBefore_ &&",
     "if (false && unansweredInARow_ >= 2 && answeredBefore_ &&"),
    ("silent-confirmed", "a silent restart recorded as confirmed",
     "    o = judgedBoot(*pending_, std::nullopt, std::nullopt, editionVersion_);\n",
     "    o = judgedBoot(*pending_, std::nullopt, std::nullopt, editionVersion_);\n"
     "    o.boot = Outcome::Boot::Confirmed;\n"),
    ("next-board-confirms", "whoever answers in the restart's wait confirms the updated board",
     "    } else {\n      o.boot = Outcome::Boot::Unconfirmed;\n    }",
     "    } else {\n      o.boot = Outcome::Boot::Confirmed;\n    }"),
    ("no-updated-record", "an updated board leaves no record",
     "void PortMachine::verdict(const Outcome& o) {\n",
     "void PortMachine::verdict(const Outcome& o) {\n"
     "  if (o.kind == Outcome::Kind::Updated) return;\n"),
    ("no-late-answer-halt", "an answer of ours out of turn does not halt the port",
     "    stopSending(Halt::LateAnswer);\n",
     "    (void)0;\n"),
    ("early-answer-accepted", "an answer that came before its question left is taken",
     "if (!askedAt_ || !askWentOut_) {",
     "if (!askedAt_) {"),
    ("half-answer-judged", "an answer in pieces judged on its first piece",
     "      halfAnswer(cut);\n      return;\n",
     "      (void)0;\n"),
    ("stop-leaves-update-due", "Ctrl+C leaves an update asked for but not started",
     "  if (updateDue_) {\n    updateDue_ = false;\n    --writesInARow_;\n  }\n  if (!pending_) return;",
     "  if (!pending_) return;"),
]


def run(cmd, **kw):
    return subprocess.run(cmd, check=False, **kw)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--days", type=int, default=4000)
    ap.add_argument("--station-days", type=int, default=1500)
    ap.add_argument("--only")
    args = ap.parse_args()

    src = os.path.join(args.work, "src")
    build = os.path.join(args.work, "build")
    shutil.rmtree(src, ignore_errors=True)
    shutil.copytree(args.source, src, symlinks=True,
                    ignore=shutil.ignore_patterns(".git", "build*", "demo-out"))
    machine = os.path.join(src, MACHINE)
    with open(machine) as f:
        pristine = f.read()

    if run(["cmake", "-S", src, "-B", build, "-DUPDATER_BUILD_QT=OFF",
            "-DCMAKE_BUILD_TYPE=RelWithDebInfo"], stdout=subprocess.DEVNULL).returncode != 0:
        print("mutants: the copy does not configure")
        return 2
    days = os.path.join(build, "bin", "line_days")

    def days_fail():
        """True when the line days catch something."""
        # Every line as drawn, the same through the station, and lines that all declare their
        # boards faster than some are.
        for extra, n in (([], args.days), (["--station"], args.station_days),
                         (["--answer-within", "0.3"], args.days)):
            r = run([days, "--days", str(n)] + extra, stdout=subprocess.PIPE, text=True)
            if r.returncode != 0:
                return True
        return False

    def build_days():
        r = run(["cmake", "--build", build, "--target", "line_days", "-j",
                 str(os.cpu_count() or 2)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                text=True)
        if r.returncode != 0:
            print(r.stdout[-3000:])
        return r.returncode == 0

    failures = []
    for name, what, piece, becomes in MUTANTS:
        if args.only and name.rstrip("?") != args.only:
            continue
        if pristine.count(piece) != 1:
            failures.append(f"{name}: its piece is not in {MACHINE} exactly once")
            continue
        with open(machine, "w") as f:
            f.write(pristine.replace(piece, becomes))
        if not build_days():
            failures.append(f"{name}: the mutant does not build")
            continue
        caught = days_fail()
        verdict = "caught" if caught else "SURVIVED" + (" (a known gap)" if name.endswith("?") else "")
        print(f"{verdict}: {name} ({what})", flush=True)
        if not caught and not name.endswith("?"):
            failures.append(f"{name} survived: {what}")

    with open(machine, "w") as f:
        f.write(pristine)
    if not build_days():
        failures.append("the unmutated copy does not build")
    elif not args.only and days_fail():
        failures.append("the unmutated code fails its own line days")
    else:
        print("the unmutated code keeps every promise")
    for f in failures:
        print("FAILED: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
