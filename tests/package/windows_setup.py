"""The Windows side of the release as a technician and an IT department meet it: the version
resource of every program, read from the file's bytes and through the Windows API under
Wine; and the setup program run silently under Wine in a fresh prefix (the programs in
Program Files, the Start-menu entries, the "Apps & features" entry, the installed
command-line program's --version), then its uninstaller run as that entry says, which must
leave nothing of it behind and take nothing else away.
"""

import os
import pathlib
import re
import shutil
import struct
import subprocess
import unittest
import zipfile

import release
from release import COMPANY, EDITIONS, PACKAGE, PRODUCT, PROGRAMS, run

STRING_NAMES = ("CompanyName", "FileDescription", "FileVersion", "InternalName",
                "LegalCopyright", "OriginalFilename", "ProductName", "ProductVersion")
INSTALL_DIR = rf"C:\Program Files\{PRODUCT}"
START_MENU = f"ProgramData/Microsoft/Windows/Start Menu/Programs/{PRODUCT}"
# The line window's entry: the window's caption before the edition's entry name.
LINE_ENTRY = "Линия обновления ПО — "
UNINSTALL_KEY = rf"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\{PACKAGE}"
# The folder a deployment chooses with /D. Without a space: Wine would hand the option over
# in quotes, which the setup program does not take (typed in cmd it needs none).
CHOSEN_DIR = r"C:\Tools\FirmwareUpdater"


def four_numbers(version):
    return ".".join((version.split(".") + ["0"] * 4)[:4])


def program_fields(program):
    """What the version resource of one of the four programs must say."""
    edition = program.removeprefix("updater-").removesuffix("-cli")
    version = release.args.version
    return {
        "fixed.FileVersion": four_numbers(version),
        "fixed.ProductVersion": four_numbers(version),
        "Translation": "041904b0",  # Russian, Unicode
        "CompanyName": COMPANY,
        "FileDescription": EDITIONS[edition][0],
        "FileVersion": version,
        "InternalName": program,
        "LegalCopyright": f"© 2026 {COMPANY}",
        "OriginalFilename": f"{program}.exe",
        "ProductName": PRODUCT,
        "ProductVersion": version,
    }


def setup_fields(file_name):
    """What the version resource of the setup program (and its uninstaller) must say."""
    version = release.args.version
    return {
        "fixed.FileVersion": four_numbers(version),
        "fixed.ProductVersion": four_numbers(version),
        "Translation": "000004b0",  # language neutral, Unicode
        "CompanyName": COMPANY,
        "FileDescription": f"{PRODUCT} {version} setup",
        "FileVersion": version,
        "LegalCopyright": f"© 2026 {COMPANY}",
        "OriginalFilename": file_name,
        "ProductName": PRODUCT,
        "ProductVersion": version,
    }


def version_resource(exe):
    """The version resource of EXE from its bytes, in the form version_reader.exe prints: the
    fixed versions, the first translation, and the strings of that translation's block."""
    raw = subprocess.run(["wrestool", "-x", "--raw", "--type=16", str(exe)], check=True,
                         capture_output=True).stdout
    if not raw:
        raise AssertionError(f"{exe.name} has no version resource")

    def aligned(offset):
        return (offset + 3) & ~3

    def node(offset):
        """One entry: its key, its value's bytes and its children."""
        length, value_length, is_text = struct.unpack_from("<HHH", raw, offset)
        end = offset + 6
        while raw[end:end + 2] != b"\0\0":
            end += 2
        key = raw[offset + 6:end].decode("utf-16-le")
        value_at = aligned(end + 2)
        value = raw[value_at:value_at + (value_length * 2 if is_text else value_length)]
        children = []
        child = aligned(value_at + len(value))
        while child < offset + length:
            children.append(node(child))
            child = aligned(child + struct.unpack_from("<H", raw, child)[0])
        return key, value, children

    key, fixed, parts = node(0)
    if key != "VS_VERSION_INFO":
        raise AssertionError(f"{exe.name}: the version resource starts with {key!r}")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    if signature != 0xFEEF04BD:
        raise AssertionError(f"{exe.name}: no fixed file information")

    def numbers(high, low):
        return f"{high >> 16}.{high & 0xFFFF}.{low >> 16}.{low & 0xFFFF}"

    fields = {"fixed.FileVersion": numbers(file_ms, file_ls),
              "fixed.ProductVersion": numbers(product_ms, product_ls)}
    tables = {}
    for part_key, _, children in parts:
        if part_key == "VarFileInfo":
            for var_key, value, _ in children:
                if var_key == "Translation":
                    language, codepage = struct.unpack_from("<HH", value)
                    fields["Translation"] = f"{language:04x}{codepage:04x}"
        elif part_key == "StringFileInfo":
            for block, _, strings in children:
                tables[block.lower()] = {name: value.decode("utf-16-le").rstrip("\0")
                                         for name, value, _ in strings}
    fields.update(tables.get(fields.get("Translation"), {}))
    return fields


def shell_link(path):
    """Target, working folder, arguments and icon of a Windows shortcut (.lnk)."""
    data = path.read_bytes()
    if data[:4] != b"L\0\0\0":
        raise AssertionError(f"{path.name} is not a shortcut")
    flags, = struct.unpack_from("<I", data, 0x14)
    icon_index, = struct.unpack_from("<i", data, 0x38)
    at = 0x4C
    if flags & 0x01:  # the target as a list of shell items
        at += 2 + struct.unpack_from("<H", data, at)[0]
    link = {"target": None, "icon_index": icon_index}
    if flags & 0x02:  # where the target is: a local path
        size, = struct.unpack_from("<I", data, at)
        base, = struct.unpack_from("<I", data, at + 16)
        link["target"] = data[at + base:data.index(b"\0", at + base)].decode("cp1251")
        at += size
    wide = flags & 0x80
    for bit, name in ((0x04, "name"), (0x08, "relative_path"), (0x10, "working_dir"),
                      (0x20, "arguments"), (0x40, "icon_location")):
        link[name] = None
        if flags & bit:
            count, = struct.unpack_from("<H", data, at)
            size = count * 2 if wide else count
            # Wine counts the string's terminating NUL as well; Windows does not.
            link[name] = data[at + 2:at + 2 + size].decode(
                "utf-16-le" if wide else "cp1251").rstrip("\0")
            at += 2 + size
    return link


def windows_release():
    """The release files, or a skip where no Windows programs were built."""
    made = release.release()
    if not made.windows:
        raise unittest.SkipTest(f"no Windows programs in {release.args.windows_build}/bin")
    return made


class VersionResources(unittest.TestCase):
    """Every .exe a user receives names the product, its maker, the version and the edition."""

    @classmethod
    def setUpClass(cls):
        made = windows_release()
        cls.setup = made.one("*-setup.exe")
        cls.files = release.args.work / "windows-files"
        with zipfile.ZipFile(made.one("*-windows-x64.zip")) as archive:
            archive.extractall(cls.files)

    def test_programs_in_the_archive(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                exe = next(self.files.glob(f"*/{program}.exe"))
                self.assertEqual(version_resource(exe), program_fields(program))

    def test_setup_program(self):
        self.assertEqual(version_resource(self.setup), setup_fields(self.setup.name))


class WindowsSetup(unittest.TestCase):
    """The setup program's whole road under Wine, observed first, judged in the tests."""

    @classmethod
    def setUpClass(cls):
        made = windows_release()
        cls.setup = made.one("*-setup.exe")
        work = release.args.work / "wine"
        cls.prefix = work / "prefix"
        cls.drive_c = cls.prefix / "drive_c"
        home = work / "home"
        home.mkdir(parents=True, exist_ok=True)
        cls.wine = shutil.which("wine64") or "/usr/lib/wine/wine64"
        cls.wineserver = shutil.which("wineserver") or "/usr/lib/wine/wineserver"
        cls.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        cls.env.update(
            WINEPREFIX=str(cls.prefix), WINEDEBUG="-all",
            # No Mono or Gecko to offer, and no menu entries of the Linux desktop made from the
            # Start menu; HOME keeps Wine's folders away from the user's own.
            WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d", HOME=str(home),
            # Wine names the files on Linux in the locale's character set: the Start-menu
            # entries' Cyrillic names need UTF-8.
            LC_ALL="C.UTF-8")
        cls.addClassCleanup(cls.stop_server)
        cls.reader = work / "version_reader.exe"
        run(["x86_64-w64-mingw32-gcc-posix", "-municode", "-O1", "-Wall", "-Wextra", "-Werror",
             "-o", str(cls.reader), str(pathlib.Path(__file__).with_name("version_reader.c")),
             "-lversion"])

        cls.wine_run("wineboot", "--init")
        cls.api_setup = cls.api_fields(cls.windows_path(cls.setup))
        cls.before = cls.snapshot()

        cls.install = cls.wine_run(cls.windows_path(cls.setup), "/S")
        installed = cls.unix_path(INSTALL_DIR)
        cls.installed = sorted(p.name for p in installed.iterdir()) if installed.is_dir() else []
        cls.installed_bytes = {name: (installed / name).read_bytes() for name in cls.installed}
        menu = cls.drive_c / START_MENU
        cls.links = {p.name: shell_link(p) for p in menu.iterdir()} if menu.is_dir() else {}
        cls.entry = cls.uninstall_entry()
        cls.cli_version = {e: cls.wine_run(rf"{INSTALL_DIR}\updater-{e}-cli.exe", "--version")
                           for e in EDITIONS}
        cls.api_installed = {name: cls.api_fields(rf"{INSTALL_DIR}\{name}")
                             for name in cls.installed if name.endswith(".exe")}

        cls.uninstall = cls.run_uninstaller(cls.entry)
        cls.after = cls.snapshot()
        cls.entry_after = cls.uninstall_entry()

        # Again into a folder of the deployment's choice, where the users add files of their
        # own; the uninstaller must leave those, and their folders, alone.
        cls.install_chosen = cls.wine_run(cls.windows_path(cls.setup), "/S", f"/D={CHOSEN_DIR}")
        own = {cls.unix_path(CHOSEN_DIR) / "production-log.jsonl": b'{"port":"COM7"}\n',
               cls.drive_c / START_MENU / "Line 3 notes.txt": b"COM7: tray A\r\n"}
        for path, data in own.items():
            path.write_bytes(data)
        cls.uninstall_chosen = cls.run_uninstaller(cls.uninstall_entry())
        cls.after_chosen = cls.snapshot()
        cls.users_files = own

    @classmethod
    def stop_server(cls):
        subprocess.run([cls.wineserver, "-k"], env=cls.env, capture_output=True, timeout=60)

    @classmethod
    def wine_run(cls, *arguments):
        """Runs a Windows program to its end; its output as bytes."""
        return subprocess.run([cls.wine, *arguments], env=cls.env, capture_output=True,
                              timeout=300)

    @classmethod
    def windows_path(cls, path):
        return "Z:" + str(path).replace("/", "\\")

    @classmethod
    def unix_path(cls, windows_path):
        drive, rest = windows_path.split(":\\", 1)
        assert drive == "C"
        return cls.drive_c / rest.replace("\\", "/")

    @classmethod
    def api_fields(cls, windows_path):
        read = cls.wine_run(str(cls.reader), windows_path)
        if read.returncode != 0:
            return {"exit code": read.returncode}
        return dict(line.split("=", 1) for line in read.stdout.decode("utf-8").splitlines())

    @classmethod
    def uninstall_entry(cls):
        """The values of the "Apps & features" entry, as the registry API gives them; None when
        there is no entry."""
        query = cls.wine_run("reg", "query", UNINSTALL_KEY)
        if query.returncode != 0:
            return None
        values = {}
        for line in query.stdout.decode("utf-8", "replace").splitlines():
            found = re.match(r"^ {4}(\S+) {4}(REG_\w+) {4}(.*)$", line)
            if found:
                values[found[1]] = (found[2], found[3])
        return values

    @classmethod
    def run_uninstaller(cls, entry):
        """Runs the quiet uninstall command of ENTRY as a deployment tool does, and waits for
        the copy of itself that the uninstaller starts from the temporary folder to end."""
        if not entry or "QuietUninstallString" not in entry:
            return None
        command = re.match(r'^"([^"]+)" (.*)$', entry["QuietUninstallString"][1])
        if not command:
            return None
        done = cls.wine_run(command[1], *command[2].split())
        subprocess.run([cls.wineserver, "-w"], env=cls.env, timeout=300)
        return done

    @classmethod
    def snapshot(cls):
        """Every file and folder of drive C: and every registry key, once Wine has written the
        registry out. The users' temporary folders are left out: the uninstaller runs from a
        copy there, which Windows deletes at the next restart."""
        subprocess.run([cls.wineserver, "-w"], env=cls.env, timeout=300)
        files = set()
        for folder, folders, names in os.walk(cls.drive_c):
            relative = pathlib.Path(folder).relative_to(cls.drive_c)
            if re.fullmatch(r"users/[^/]+/(Temp|AppData/Local/Temp)", relative.as_posix()):
                folders.clear()
                continue
            files.update((relative / name).as_posix() for name in folders + names)
        keys = set()
        for hive in ("system.reg", "user.reg"):
            text = (cls.prefix / hive).read_text(encoding="utf-8", errors="replace")
            keys.update(f"{hive}:{key}" for key in re.findall(r"^\[(.*)\]", text, re.M))
        return files, keys

    def test_setup_ran(self):
        self.assertEqual(self.install.returncode, 0, self.install.stderr)
        self.assertEqual(self.install_chosen.returncode, 0, self.install_chosen.stderr)

    def test_programs_in_program_files(self):
        expected = sorted([f"{p}.exe" for p in PROGRAMS] + ["README.txt", "uninstall.exe"])
        self.assertEqual(self.installed, expected)
        # The very programs and read-me of the archive.
        with zipfile.ZipFile(release.release().one("*-windows-x64.zip")) as archive:
            for name in archive.namelist():
                base = name.split("/", 1)[1]
                self.assertEqual(self.installed_bytes[base], archive.read(name), base)

    def test_start_menu_entries(self):
        # Per edition: its window, and the production line's window ("--line").
        entries = {f"{entry}.lnk": (f"updater-{e}.exe", None)
                   for e, (*_, entry) in EDITIONS.items()}
        entries.update({f"{LINE_ENTRY}{entry}.lnk": (f"updater-{e}.exe", "--line")
                        for e, (*_, entry) in EDITIONS.items()})
        self.assertEqual(sorted(self.links), sorted(list(entries) + ["README.lnk"]))
        for name, (program, arguments) in entries.items():
            with self.subTest(entry=name):
                link = self.links[name]
                self.assertEqual(link["target"], rf"{INSTALL_DIR}\{program}")
                self.assertEqual(link["arguments"] or None, arguments)
                self.assertEqual(link["working_dir"], INSTALL_DIR)
                # The chip icon: the program's first icon.
                self.assertEqual((link["icon_location"], link["icon_index"]),
                                 (rf"{INSTALL_DIR}\{program}", 0))
        self.assertEqual(self.links["README.lnk"]["target"], rf"{INSTALL_DIR}\README.txt")

    def test_apps_and_features_entry(self):
        self.assertIsNotNone(self.entry, f"no key {UNINSTALL_KEY}")
        entry = dict(self.entry)
        kind, size = entry.pop("EstimatedSize", (None, None))
        uninstaller = rf'"{INSTALL_DIR}\uninstall.exe"'
        self.assertEqual(entry, {
            "DisplayName": ("REG_SZ", PRODUCT),
            "DisplayVersion": ("REG_SZ", release.args.version),
            "Publisher": ("REG_SZ", COMPANY),
            "DisplayIcon": ("REG_SZ", rf"{INSTALL_DIR}\updater-guard.exe,0"),
            "InstallLocation": ("REG_SZ", INSTALL_DIR),
            "UninstallString": ("REG_SZ", uninstaller),
            "QuietUninstallString": ("REG_SZ", f"{uninstaller} /S"),
            "NoModify": ("REG_DWORD", "0x1"),
            "NoRepair": ("REG_DWORD", "0x1"),
        })
        # In KiB, each file's size rounded.
        self.assertEqual(kind, "REG_DWORD")
        files = sum(len(data) for data in self.installed_bytes.values()) / 1024
        self.assertLessEqual(abs(int(size, 16) - files), len(self.installed_bytes), size)

    def test_installed_command_line_program_runs(self):
        for edition, done in self.cli_version.items():
            label = EDITIONS[edition][0]
            self.assertEqual((done.returncode, done.stdout.decode("utf-8")),
                             (0, f"updater-{edition}-cli.exe {release.args.version} "
                                 f"({edition} edition: {label})\r\n"), edition)

    def test_version_through_the_windows_api(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                self.assertEqual(self.api_installed[f"{program}.exe"], program_fields(program))
        self.assertEqual(self.api_setup, setup_fields(self.setup.name))
        self.assertEqual(self.api_installed["uninstall.exe"], setup_fields(self.setup.name))

    def test_uninstall_leaves_the_system_as_before(self):
        self.assertIsNotNone(self.uninstall, "no quiet uninstall command to run")
        self.assertEqual(self.uninstall.returncode, 0, self.uninstall.stderr)
        self.assertIsNone(self.entry_after)
        files_before, keys_before = self.before
        files_after, keys_after = self.after
        self.assertEqual(sorted(files_after - files_before), [], "left behind")
        self.assertEqual(sorted(files_before - files_after), [], "taken away")
        self.assertEqual(sorted(keys_after - keys_before), [], "registry keys left behind")
        self.assertEqual(sorted(keys_before - keys_after), [], "registry keys taken away")

    def test_uninstall_keeps_the_users_own_files(self):
        self.assertIsNotNone(self.uninstall_chosen, "no quiet uninstall command to run")
        self.assertEqual(self.uninstall_chosen.returncode, 0, self.uninstall_chosen.stderr)
        files_before, keys_before = self.before
        files_after, keys_after = self.after_chosen
        own = sorted(path.relative_to(self.drive_c).as_posix() for path in self.users_files)
        folders = sorted({str(pathlib.PurePosixPath(path).parent) for path in own}
                         | {"Tools"})
        self.assertEqual(sorted(files_after - files_before), sorted(own + folders))
        for path, data in self.users_files.items():
            self.assertEqual(path.read_bytes(), data)
        self.assertEqual(sorted(files_before - files_after), [], "taken away")
        self.assertEqual(sorted(keys_after ^ keys_before), [], "registry keys changed")
