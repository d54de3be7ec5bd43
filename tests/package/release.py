"""What the package tests share: the command line, the editions, and the release files,
made once with packaging/assemble.py from the given build trees for every test class."""

import functools
import shutil
import subprocess
import sys
import time

PACKAGE = "quorvandell-updater"
PRODUCT = "Quorvandell firmware updater"
COMPANY = "Quorvandell"
# Each edition: its label as the programs print it, how its desktop entry names it, and the
# name of its Start-menu entry on Windows (the label without the colon a file name cannot
# hold).
EDITIONS = {
    "guard": ("Версия ПО для обновления:8.5 (с защитой симисторов)", "с защитой симисторов",
              "Версия ПО для обновления 8.5 (с защитой симисторов)"),
    "noguard": ("Версия ПО для обновления:8.5 (без защиты симисторов)", "без защиты симисторов",
                "Версия ПО для обновления 8.5 (без защиты симисторов)"),
}
PROGRAMS = [f"updater-{e}{c}" for e in EDITIONS for c in ("", "-cli")]

args = None  # the command line: source, linux_build, windows_build, work, version


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs)


class Release:
    def __init__(self, dist, windows):
        self.dist = dist
        self.windows = windows  # whether the Windows tree's programs were there to package

    def one(self, pattern):
        found = list(self.dist.glob(pattern))
        if len(found) != 1:
            raise AssertionError(f"{len(found)} files {pattern} made")
        return found[0]


@functools.cache
def release():
    work = args.work
    shutil.rmtree(work, ignore_errors=True)
    dist = work / "dist"
    win_bin = args.windows_build / "bin"
    windows = all((win_bin / f"{p}.exe").is_file() for p in PROGRAMS)
    command = [sys.executable, str(args.source / "packaging" / "assemble.py"),
               "--linux-build", str(args.linux_build), "--out", str(dist)]
    if windows:
        command += ["--windows-build", str(args.windows_build)]
    started = time.monotonic()
    made = subprocess.run(command, capture_output=True, text=True)
    print(f"assembled in {time.monotonic() - started:.1f} s"
          f"{'' if windows else f' (no Windows programs in {win_bin})'}")
    if made.returncode != 0:
        raise AssertionError(f"assemble.py failed:\n{made.stdout}{made.stderr}")
    return Release(dist, windows)
