#!/usr/bin/env python3
"""Makes the release files from built trees:

    python3 packaging/assemble.py --linux-build DIR --out DIR [--windows-build DIR]

OUT gets the Debian package that CPack makes from the Linux tree; with a Windows tree also
quorvandell-updater-<version>-windows-x64.zip (the four programs of its bin/, stripped, and a
read-me) and quorvandell-updater-<version>-setup.exe, the setup program that makensis makes
of the same files; then SHA256SUMS of everything in OUT. scripts/package runs this on
release trees, the package test on the trees the tests use, so both go through the same
steps.
"""

import argparse
import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

PACKAGE = "quorvandell-updater"
PROGRAMS = ["updater-guard", "updater-noguard", "updater-guard-cli", "updater-noguard-cli"]
SOURCE = pathlib.Path(__file__).resolve().parent.parent


def fail(message):
    sys.exit(f"assemble: {message}")


def built_version(build):
    """The version a build tree's programs were compiled with."""
    header = build / "generated" / "updater_version.h"
    if not header.is_file():
        fail(f"{build} is not a configured build tree (no {header.name})")
    for line in header.read_text(encoding="utf-8").splitlines():
        words = line.split()
        if len(words) == 3 and words[:2] == ["#define", "UPDATER_VERSION"]:
            return words[2].strip('"')
    fail(f"{header} names no version")


def run(args, **kwargs):
    return subprocess.run(args, check=True, **kwargs)


def make_deb(build, out):
    with tempfile.TemporaryDirectory(prefix="cpack-") as staging:
        run(["cpack", "--config", str(build / "CPackConfig.cmake"), "-B", staging],
            stdout=subprocess.DEVNULL)
        debs = list(pathlib.Path(staging).glob("*.deb"))
        if len(debs) != 1:
            fail(f"CPack made {len(debs)} Debian packages, not one")
        return pathlib.Path(shutil.move(str(debs[0]), str(out / debs[0].name)))


def archive_time():
    """The archive's entries carry the time of the commit they were built from (or
    SOURCE_DATE_EPOCH), so that the same sources give the same archive."""
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if not epoch:
        try:
            epoch = run(["git", "-C", str(SOURCE), "log", "-1", "--format=%ct"],
                        capture_output=True, text=True).stdout.strip()
        except (OSError, subprocess.CalledProcessError):
            epoch = ""
    seconds = int(epoch) if epoch else int(time.time())
    return time.gmtime(max(seconds, 315532800))[:6]  # zip cannot go before 1980


def edition_labels(linux_build, version):
    """Each edition's label, as its command-line program prints it. The Linux programs are
    built from the same sources as the Windows ones, so they say what those say."""
    labels = {}
    for edition in ("guard", "noguard"):
        line = run([str(linux_build / "bin" / f"updater-{edition}-cli"), "--version"],
                   capture_output=True, text=True).stdout.strip()
        head = f"updater-{edition}-cli {version} ({edition} edition: "
        if not line.startswith(head) or not line.endswith(")"):
            fail(f"unexpected --version line: {line}")
        labels[edition] = line[len(head):-1]
    return labels


def windows_readme(linux_build, version, labels):
    """The read-me, with the usage text and labels the programs themselves print."""
    cli = linux_build / "bin" / "updater-guard-cli"
    # Named as the user types it on Windows.
    usage = run(["bash", "-c", 'exec -a updater-guard-cli.exe "$0" --help', str(cli)],
                capture_output=True, text=True).stdout
    text = (SOURCE / "packaging" / "windows-readme.txt").read_text(encoding="utf-8")
    for key, value in (("@VERSION@", version), ("@USAGE@", usage),
                       ("@GUARD_LABEL@", labels["guard"]),
                       ("@NOGUARD_LABEL@", labels["noguard"]),
                       ("@GUARD_ENTRY@", start_menu_entry(labels["guard"])),
                       ("@NOGUARD_ENTRY@", start_menu_entry(labels["noguard"])),
                       ("@GUARD_LINE_ENTRY@", line_menu_entry(labels["guard"])),
                       ("@NOGUARD_LINE_ENTRY@", line_menu_entry(labels["noguard"]))):
        text = text.replace(key, value)
    # Notepad of every Windows version shows it right: a byte-order mark and CR LF.
    return "\ufeff" + text.replace("\n", "\r\n")


def start_menu_entry(label):
    """The name of an edition's Start-menu entry: its label, without the characters that a
    Windows file name cannot hold (the label's colon among them)."""
    return " ".join(re.sub(r'[<>:"/\\|?*]', " ", label).split())


def line_menu_entry(label):
    """The name of an edition's Start-menu entry for the production line's window: the
    window's caption, as a file name can hold it."""
    return start_menu_entry(f"Линия обновления ПО — {label}")


def stage_windows(linux_build, windows_build, staging, version, labels):
    """The files a Windows user gets, in STAGING: the four programs stripped, README.txt."""
    for program in PROGRAMS:
        exe = windows_build / "bin" / f"{program}.exe"
        if not exe.is_file():
            fail(f"{exe} is missing; scripts/build-windows makes it")
        run(["x86_64-w64-mingw32-strip", "-o", str(staging / exe.name), str(exe)])
    (staging / "README.txt").write_bytes(
        windows_readme(linux_build, version, labels).encode("utf-8"))


def make_zip(staging, out, version):
    folder = f"{PACKAGE}-{version}-windows-x64"
    path = out / f"{folder}.zip"
    stamp = archive_time()
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for name in [f"{p}.exe" for p in PROGRAMS] + ["README.txt"]:
            info = zipfile.ZipInfo(f"{folder}/{name}", date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            mode = 0o755 if name.endswith(".exe") else 0o644
            info.external_attr = (0o100000 | mode) << 16
            archive.writestr(info, (staging / name).read_bytes())
    return path


def nsis_string(text):
    """A text as the inside of an NSIS string in double quotes."""
    return text.replace("$", "$$").replace('"', '$\\"')


def make_setup(staging, out, version, labels):
    name = f"{PACKAGE}-{version}-setup.exe"
    path = out / name
    numbers = (version.split(".") + ["0"] * 4)[:4]
    values = {
        "VERSION": version,
        "VERSION4": ".".join(numbers),
        "STAGE": str(staging),
        "ICON": str(SOURCE / "resources" / "chip.ico"),
        "OUTFILE": str(path.resolve()),
        "OUTNAME": name,
        "GUARD_ENTRY": start_menu_entry(labels["guard"]),
        "NOGUARD_ENTRY": start_menu_entry(labels["noguard"]),
        "GUARD_LINE_ENTRY": line_menu_entry(labels["guard"]),
        "NOGUARD_LINE_ENTRY": line_menu_entry(labels["noguard"]),
        "README_ENTRY": "README",
    }
    defines = staging.parent / "setup-values.nsh"
    defines.write_text("\ufeff" + "".join(f'!define {key} "{nsis_string(value)}"\n'
                                          for key, value in values.items()), encoding="utf-8")
    # Warnings are errors; only they and errors are shown.
    run(["makensis", "-V2", "-WX", "-INPUTCHARSET", "UTF8", f"-DVALUES={defines}",
         str(SOURCE / "packaging" / "windows-setup.nsi")], stdout=subprocess.DEVNULL)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--linux-build", type=pathlib.Path, required=True)
    parser.add_argument("--windows-build", type=pathlib.Path)
    parser.add_argument("--out", type=pathlib.Path, required=True)
    args = parser.parse_args()
    linux_build = args.linux_build.resolve()
    version = built_version(linux_build)
    args.out.mkdir(parents=True, exist_ok=True)

    made = [make_deb(linux_build, args.out)]
    if args.windows_build:
        windows_build = args.windows_build.resolve()
        windows_version = built_version(windows_build)
        if windows_version != version:
            fail(f"the Windows tree is of version {windows_version}, the Linux one {version}")
        labels = edition_labels(linux_build, version)
        with tempfile.TemporaryDirectory(prefix="win-") as work:
            staging = pathlib.Path(work) / "files"
            staging.mkdir()
            stage_windows(linux_build, windows_build, staging, version, labels)
            made.append(make_zip(staging, args.out, version))
            made.append(make_setup(staging, args.out, version, labels))

    # Every file of OUT but the list itself, whoever put it there.
    listed = sorted(p for p in args.out.iterdir() if p.is_file() and p.name != "SHA256SUMS")
    sums = "".join(f"{hashlib.sha256(p.read_bytes()).hexdigest()}  {p.name}\n" for p in listed)
    (args.out / "SHA256SUMS").write_text(sums, encoding="ascii")
    for p in made + [args.out / "SHA256SUMS"]:
        print(f"{p} ({p.stat().st_size} bytes)")


if __name__ == "__main__":
    main()
