#!/usr/bin/env python3
"""Makes the release files from the given build trees with packaging/assemble.py and checks
them as a user would meet them: the Debian package's control fields and files, what lintian
says of it, its copyright and changelog, desktop entries, icons and man pages, the programs
run from a throwaway root it was unpacked into; the Windows archive's files and read-me, the
version resources of the Windows programs and the setup program installed and removed under
Wine (windows_setup.py; when the Windows tree has been built); SHA256SUMS.
"""

import argparse
import gzip
import os
import pathlib
import re
import stat
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

import release
from release import EDITIONS, PACKAGE, run
from windows_setup import VersionResources, WindowsSetup  # noqa: F401 (run by unittest)

ICON_SIZES = (16, 32, 48, 256)
CLI_OPTIONS = ("--list", "--port NAME", "--identify", "--watch", "--confirm", "--boot-wait S",
               "--answer-within S",
               "--log FILE", "--json", "--version", "--help")

args = None  # the command line, set in main()


def expected_files():
    """Every file of the package with its mode; directories aside."""
    files = {f"/usr/bin/updater-{e}{cli}": 0o755 for e in EDITIONS for cli in ("", "-cli")}
    for e in EDITIONS:
        files[f"/usr/share/applications/{PACKAGE}-{e}.desktop"] = 0o644
        files[f"/usr/share/applications/{PACKAGE}-{e}-line.desktop"] = 0o644
        files[f"/usr/share/man/man1/updater-{e}.1.gz"] = 0o644
        files[f"/usr/share/man/man1/updater-{e}-cli.1.gz"] = 0o644
    for n in ICON_SIZES:
        files[f"/usr/share/icons/hicolor/{n}x{n}/apps/{PACKAGE}.png"] = 0o644
    for name in ("README.md", "copyright", "changelog.gz"):
        files[f"/usr/share/doc/{PACKAGE}/{name}"] = 0o644
    return files


def png_size(data):
    """Width, height, bit depth and colour type of a PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise AssertionError("not a PNG")
    return struct.unpack(">IIBB", data[16:26])


def desktop_entry(path):
    entry = {}
    for line in path.read_text(encoding="utf-8").splitlines():
        key, sep, value = line.partition("=")
        if sep:
            entry[key] = value
    return entry


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        made = release.release()
        cls.dist = made.dist
        cls.windows = made.windows
        cls.deb = made.one("*.deb")
        cls.root = args.work / "root"
        run(["dpkg", "-x", str(cls.deb), str(cls.root)])

    def field(self, name):
        return run(["dpkg-deb", "-f", str(self.deb), name]).stdout.rstrip("\n")

    def test_control_fields(self):
        arch = run(["dpkg", "--print-architecture"]).stdout.strip()
        self.assertEqual(self.deb.name, f"{PACKAGE}_{args.version}_{arch}.deb")
        self.assertEqual(self.field("Package"), PACKAGE)
        self.assertEqual(self.field("Version"), args.version)
        self.assertEqual(self.field("Architecture"), arch)
        self.assertRegex(self.field("Maintainer"), r"^\S.* <[^@\s]+@[^@\s]+>$")
        summary, *long = self.field("Description").split("\n")
        self.assertTrue(summary.strip() and len(summary) <= 80, summary)
        self.assertGreaterEqual(len(long), 2, "no long description")
        self.assertTrue(all(line.startswith(" ") for line in long), long)
        self.assertIn("sudo usermod -aG dialout $USER", " ".join(long))

    def test_dependencies_come_from_the_libraries_linked(self):
        depends = [d.strip() for d in self.field("Depends").split(",")]
        names = {d.split()[0] for d in depends}
        # What dpkg-shlibdeps finds for Qt 6 Widgets programs (and ALSA, for the line window's
        # sounds), each with a minimum version.
        for library in ("libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6",
                        "libasound2"):
            self.assertIn(library, names, depends)
        for d in depends:
            self.assertRegex(d, r"^[a-z0-9.+-]+ \(>= [^)]+\)$")
            self.assertFalse(d.split()[0].endswith("-dev"), d)

    def test_files_and_modes(self):
        listing = run(["dpkg-deb", "-c", str(self.deb)]).stdout.splitlines()
        files = {}
        for line in listing:
            mode, owner, _size, _date, _time, name = line.split(None, 5)
            self.assertEqual(owner, "root/root", line)
            if not mode.startswith("d"):
                self.assertTrue(mode.startswith("-"), f"not a plain file: {line}")
                files[name.removeprefix(".")] = mode
        expected = {path: stat.filemode(stat.S_IFREG | mode)
                    for path, mode in expected_files().items()}
        self.assertEqual(files, expected)

    def test_lintian_finds_no_error_and_no_warning(self):
        # Information and pedantic notes are shown, not counted; an override in the package
        # would be listed with its reason.
        checked = subprocess.run(["lintian", "--fail-on", "error,warning", "--show-overrides",
                                  "--info", str(self.deb)], capture_output=True, text=True)
        found = [line for line in checked.stdout.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual((checked.returncode, found), (0, []), checked.stdout + checked.stderr)

    def test_copyright_is_machine_readable(self):
        text = (self.root / f"usr/share/doc/{PACKAGE}/copyright").read_text(encoding="utf-8")
        paragraphs = [p for p in text.split("\n\n") if p.strip()]
        header = paragraphs[0].splitlines()
        self.assertRegex(header[0], r"^Format: https://www\.debian\.org/doc/"
                                    r"packaging-manuals/copyright-format/1\.0/$")
        self.assertIn(f"Upstream-Name: {PACKAGE}", header)
        files = [p for p in paragraphs if p.startswith("Files:")]
        self.assertEqual(files[0].splitlines()[0], "Files: *")
        # Every licence named is spelled out in a paragraph of its own.
        named = {re.search(r"^License: (.+)$", p, re.M).group(1) for p in files}
        spelled = {p.splitlines()[0].removeprefix("License: ") for p in paragraphs
                   if p.startswith("License:")}
        self.assertTrue(named and named <= spelled, (named, spelled))
        self.assertIn("resources/*", " ".join(files))

    def test_changelog_names_this_version(self):
        path = self.root / f"usr/share/doc/{PACKAGE}/changelog.gz"
        with gzip.open(path, "rt", encoding="utf-8") as changelog:
            first = changelog.readline()
        self.assertEqual(first.split(";")[0], f"{PACKAGE} ({args.version}) stable")
        # Compressed without a name or time inside (gzip -n), as Debian's tools do.
        self.assertEqual(path.read_bytes()[3:8], b"\0\0\0\0\0")
        # dpkg's own parser reads it and finds the maintainer and date of the entry.
        parsed = run(["dpkg-parsechangelog", "-l", "-", "-S", "Version"],
                     input=gzip.decompress(path.read_bytes()).decode("utf-8")).stdout.strip()
        self.assertEqual(parsed, args.version)

    def test_readme_is_the_project_readme(self):
        installed = self.root / f"usr/share/doc/{PACKAGE}/README.md"
        self.assertEqual(installed.read_bytes(), (args.source / "README.md").read_bytes())
        self.assertIn("sudo usermod -aG dialout $USER", installed.read_text(encoding="utf-8"))

    def test_programs_keep_no_build_paths(self):
        for program in (self.root / "usr/bin").iterdir():
            dynamic = run(["readelf", "-d", str(program)]).stdout
            self.assertNotRegex(dynamic, r"\((RPATH|RUNPATH)\)", program.name)
            self.assertEqual(run(["readelf", "-S", str(program)]).stdout.count(".debug_info"), 0,
                             f"{program.name} is not stripped")

    def test_installed_command_line_programs_report_version_and_edition(self):
        for edition, (label, *_) in EDITIONS.items():
            program = self.root / f"usr/bin/updater-{edition}-cli"
            self.assertEqual(run([str(program), "--version"]).stdout,
                             f"updater-{edition}-cli {args.version} ({edition} edition: {label})\n")

    def test_desktop_entries(self):
        for edition, (_, qualifier, _) in EDITIONS.items():
            path = self.root / f"usr/share/applications/{PACKAGE}-{edition}.desktop"
            checked = subprocess.run(["desktop-file-validate", str(path)], capture_output=True,
                                     text=True)
            self.assertEqual((checked.returncode, checked.stdout + checked.stderr), (0, ""))
            entry = desktop_entry(path)
            self.assertEqual(entry["Type"], "Application")
            self.assertTrue((self.root / "usr/bin" / entry["Exec"]).is_file(), entry["Exec"])
            self.assertEqual(entry["Exec"], f"updater-{edition}")
            self.assertEqual(entry["Icon"], PACKAGE)
            self.assertIn(qualifier, entry["Name[ru]"])
            self.assertIn(qualifier, entry["Comment[ru]"])
            self.assertEqual(entry["Categories"].split(";")[:2], ["Utility", "Electronics"])

    def test_line_desktop_entries(self):
        # The production line's window of each edition, named for the line and the edition.
        for edition, (_, qualifier, _) in EDITIONS.items():
            path = self.root / f"usr/share/applications/{PACKAGE}-{edition}-line.desktop"
            checked = subprocess.run(["desktop-file-validate", str(path)], capture_output=True,
                                     text=True)
            self.assertEqual((checked.returncode, checked.stdout + checked.stderr), (0, ""))
            entry = desktop_entry(path)
            self.assertEqual(entry["Type"], "Application")
            program, *options = entry["Exec"].split()
            self.assertEqual((program, options), (f"updater-{edition}", ["--line"]))
            self.assertTrue((self.root / "usr/bin" / program).is_file(), program)
            self.assertEqual(entry["Icon"], PACKAGE)
            self.assertTrue(entry["Name[ru]"].startswith("Линия: "), entry["Name[ru]"])
            self.assertIn(qualifier, entry["Name[ru]"])
            self.assertIn(qualifier, entry["Comment[ru]"])
            self.assertIn("production line", entry["Name"])
            self.assertEqual(entry["Categories"].split(";")[:2], ["Utility", "Electronics"])

    def test_icon_sizes(self):
        for n in ICON_SIZES:
            data = (self.root / f"usr/share/icons/hicolor/{n}x{n}/apps/{PACKAGE}.png").read_bytes()
            self.assertEqual(png_size(data), (n, n, 8, 6), f"{n}x{n}")  # 8-bit RGBA

    def test_pictures_are_what_the_generator_draws(self):
        resources = args.source / "resources"
        with tempfile.TemporaryDirectory() as fresh:
            run(["perl", str(resources / "draw-pictures.pl"), fresh])
            drawn = sorted(p.name for p in pathlib.Path(fresh).iterdir())
            self.assertIn("chip-256.png", drawn)
            for name in drawn:
                self.assertEqual((pathlib.Path(fresh) / name).read_bytes(),
                                 (resources / name).read_bytes(),
                                 f"resources/{name} differs from what draw-pictures.pl draws")

    def rendered_man_page(self, name):
        """The installed man page NAME(1) as man shows it, in one line, warning-free."""
        # Wide enough that no sentence is broken (or hyphenated) across lines.
        env = dict(os.environ, MANWIDTH="400", LC_ALL="C.UTF-8")
        page = self.root / f"usr/share/man/man1/{name}.1.gz"
        shown = subprocess.run(["man", "--warnings", "-l", str(page)], capture_output=True,
                               text=True, env=env)
        self.assertEqual((shown.returncode, shown.stderr), (0, ""))
        return re.sub(r"\s+", " ", shown.stdout)

    def test_man_pages_render_the_help_text(self):
        for edition in EDITIONS:
            program = self.root / f"usr/bin/updater-{edition}-cli"
            text = self.rendered_man_page(f"updater-{edition}-cli")
            self.assertIn(f"updater-{edition}-cli - ", text)
            help_text = run([str(program), "--help"]).stdout
            # Every option and exit code of --help, with what --help says about it.
            entries = re.findall(r"^  (\S+(?: [A-Z]+)?)\s{2,}(\S.*)$", help_text, re.M)
            self.assertEqual([term for term, _ in entries][:len(CLI_OPTIONS)], list(CLI_OPTIONS))
            for term, what in entries:
                self.assertRegex(text, re.escape(term) + r" " + re.escape(what))
            self.assertIn("sudo usermod -aG dialout $USER", text)

    def test_window_man_pages(self):
        for edition, (label, *_) in EDITIONS.items():
            text = self.rendered_man_page(f"updater-{edition}")
            self.assertIn(f"updater-{edition} - firmware updater window", text)
            self.assertIn(f"quorvandell-updater {args.version}", text)
            self.assertIn(label, text)
            self.assertIn("sudo usermod -aG dialout $USER", text)
            self.assertIn(f"updater-{edition}-cli(1)", text)
            self.assertIn(f"updater-{edition} --line [--port NAME]... [--log FILE]", text)
            self.assertNotIn("@", text)  # every placeholder filled

    def test_windows_archive(self):
        if not self.windows:
            self.skipTest(f"no Windows programs in {args.windows_build}/bin")
        folder = f"{PACKAGE}-{args.version}-windows-x64"
        path = self.dist / f"{folder}.zip"
        with zipfile.ZipFile(path) as archive:
            self.assertIsNone(archive.testzip())
            names = sorted(archive.namelist())
            self.assertEqual(names, sorted(
                [f"{folder}/updater-{e}{c}.exe" for e in EDITIONS for c in ("", "-cli")]
                + [f"{folder}/README.txt"]))
            for name in names:
                data = archive.read(name)
                if name.endswith(".exe"):
                    # A 64-bit Windows program: the PE header after the MZ stub, for x86-64.
                    self.assertEqual(data[:2], b"MZ", name)
                    pe = struct.unpack("<I", data[0x3C:0x40])[0]
                    self.assertEqual(data[pe:pe + 6], b"PE\0\0\x64\x86", name)
            readme = archive.read(f"{folder}/README.txt").decode("utf-8")
        self.assertTrue(readme.startswith("\ufeff"))
        self.assertNotIn("\n", readme.replace("\r\n", ""), "a line not ended by CR LF")
        readme = readme.replace("\r\n", "\n")
        self.assertIn(args.version, readme.splitlines()[0])
        self.assertNotIn("@", readme)  # every placeholder filled
        for option in CLI_OPTIONS:
            self.assertIn(f"  {option} ", readme)
        for code in ("0", "1", "2", "3", "64", "130"):
            self.assertRegex(readme, rf"\n  {code} +\S")
        self.assertIn("Usage: updater-guard-cli.exe --list", readme)
        self.assertIn("COM1, COM2", readme)
        for label, _, entry in EDITIONS.values():
            self.assertIn(label, readme)
            self.assertIn(f'"{entry}"', readme)  # how the Start menu names the edition
        self.assertIn(f"{PACKAGE}-{args.version}-setup.exe /S", readme)

    def test_checksums(self):
        listed = {}
        for line in (self.dist / "SHA256SUMS").read_text(encoding="ascii").splitlines():
            digest, name = line.split("  ")
            self.assertRegex(digest, r"^[0-9a-f]{64}$")
            listed[name] = digest
        made = sorted(p.name for p in self.dist.iterdir() if p.name != "SHA256SUMS")
        self.assertEqual(sorted(listed), made)
        self.assertEqual(len(made), 3 if self.windows else 1)
        checked = subprocess.run(["sha256sum", "--check", "--strict", "SHA256SUMS"],
                                 cwd=self.dist, capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)


def main():
    global args
    parser = argparse.ArgumentParser()
    for name in ("--source", "--linux-build", "--windows-build", "--work"):
        parser.add_argument(name, type=lambda p: pathlib.Path(p).resolve(), required=True)
    parser.add_argument("--version", required=True)
    args, rest = parser.parse_known_args()
    release.args = args
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
