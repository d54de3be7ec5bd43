#!/usr/bin/env python3
"""Makes the release files from built trees:

    python3 packaging/assemble.py --linux-build DIR --out DIR [--windows-build DIR]

OUT gets the Debian package that CPack makes from the Linux tree; with a Windows tree also
quorvandell-updater-<version>-windows-x64.zip (the four programs of its bin/, stripped, and a
read-me); then SHA256SUMS of what it made. scripts/package runs this on release trees, the
package test on the trees the tests use, so both go through the same steps.
"""

import argparse
import hashlib
import os
import pathlib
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


def windows_readme(linux_build, version):
    """The read-me, with the usage text and labels the programs themselves print. The Linux
    programs are built from the same sources, so they say what the Windows ones say."""
    cli = linux_build / "bin" / "updater-guard-cli"
    # Named as the user types it on Windows.
    usage = run(["bash", "-c", 'exec -a updater-guard-cli.exe "$0" --help', str(cli)],
                capture_output=True, text=True).stdout
    labels = {}
    for edition in ("guard", "noguard"):
        line = run([str(linux_build / "bin" / f"updater-{edition}-cli"), "--version"],
                   capture_output=True, text=True).stdout.strip()
        head = f"updater-{edition}-cli {version} ({edition} edition: "
        if not line.startswith(head) or not line.endswith(")"):
            fail(f"unexpected --version line: {line}")
        labels[edition] = line[len(head):-1]
    text = (SOURCE / "packaging" / "windows-readme.txt").read_text(encoding="utf-8")
    for key, value in (("@VERSION@", version), ("@USAGE@", usage),
                       ("@GUARD_LABEL@", labels["guard"]),
                       ("@NOGUARD_LABEL@", labels["noguard"])):
        text = text.replace(key, value)
    # Notepad of every Windows version shows it right: a byte-order mark and CR LF.
    return "\ufeff" + text.replace("\n", "\r\n")


def make_zip(linux_build, windows_build, out, version):
    folder = f"{PACKAGE}-{version}-windows-x64"
    path = out / f"{folder}.zip"
    stamp = archive_time()
    with tempfile.TemporaryDirectory(prefix="win-") as staging, \
            zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:

        def add(name, data, mode):
            info = zipfile.ZipInfo(f"{folder}/{name}", date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = (0o100000 | mode) << 16
            archive.writestr(info, data)

        for program in PROGRAMS:
            exe = windows_build / "bin" / f"{program}.exe"
            if not exe.is_file():
                fail(f"{exe} is missing; scripts/build-windows makes it")
            stripped = pathlib.Path(staging) / exe.name
            run(["x86_64-w64-mingw32-strip", "-o", str(stripped), str(exe)])
            add(exe.name, stripped.read_bytes(), 0o755)
        add("README.txt", windows_readme(linux_build, version).encode("utf-8"), 0o644)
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
        made.append(make_zip(linux_build, windows_build, args.out, version))

    sums = "".join(f"{hashlib.sha256(p.read_bytes()).hexdigest()}  {p.name}\n" for p in made)
    (args.out / "SHA256SUMS").write_text(sums, encoding="ascii")
    for p in made + [args.out / "SHA256SUMS"]:
        print(f"{p} ({p.stat().st_size} bytes)")


if __name__ == "__main__":
    main()
