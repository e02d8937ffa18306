"""The Debian package as a user gets it: built by CPack from this build tree, its control
fields and contents, lintian, and the programs started from the unpacked tree.

Environment: VELORINA_BUILD_DIR (the build tree whose CPackConfig.cmake is used),
VELORINA_PROJECT_VERSION. The data check starts the program and needs a display (the test
runs under xvfb-run).
"""
import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest

BUILD_DIR = os.environ.get("VELORINA_BUILD_DIR", "")
VERSION = os.environ.get("VELORINA_PROJECT_VERSION", "")
ID = "org.velorina.player"

# What is loaded at run time without being linked: libvlc and its plug-ins (H.264, AAC, MP4,
# the adjust and transform filters, the X window output); and the Qt libraries the programs
# link. The Korean font is recommended, not required.
RUN_TIME_DEPENDS = [
    "libvlc5",
    "vlc-plugin-base",
    "vlc-plugin-video-output",
    "libqt6widgets6",
    "libqt6webenginewidgets6",
    "libqt6core6",
]

FILES = [
    "usr/bin/velorina",
    "usr/bin/velorina-inspect",
    "usr/share/velorina/DirovAzuZadevudo.rcc",
    "usr/share/velorina/map/map.htm",
    "usr/share/velorina/map/leaflet.js",
    f"usr/share/applications/{ID}.desktop",
    f"usr/share/metainfo/{ID}.metainfo.xml",
    f"usr/share/icons/hicolor/scalable/apps/{ID}.svg",
    "usr/share/man/man1/velorina.1.gz",
    "usr/share/man/man1/velorina-inspect.1.gz",
    "usr/share/doc/velorina/copyright",
    "usr/share/doc/velorina/changelog.Debian.gz",
] + [f"usr/share/icons/hicolor/{n}x{n}/apps/{ID}.png" for n in (16, 22, 24, 32, 48, 64, 128, 256)]


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=300, **kwargs)


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not BUILD_DIR:
            raise unittest.SkipTest("VELORINA_BUILD_DIR is not set")
        cls.tmp = tempfile.mkdtemp(prefix="velorina-package-")
        made = run(["cpack", "-G", "DEB", "--config",
                    os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", cls.tmp])
        if made.returncode != 0:
            raise AssertionError("cpack failed:\n" + made.stdout + made.stderr)
        debs = [os.path.join(root, f) for root, _, files in os.walk(cls.tmp)
                for f in files if f.endswith(".deb")]
        if len(debs) != 1:
            raise AssertionError(f"cpack made {debs}")
        cls.deb = debs[0]
        cls.root = os.path.join(cls.tmp, "root")
        unpacked = run(["dpkg-deb", "-x", cls.deb, cls.root])
        if unpacked.returncode != 0:
            raise AssertionError(unpacked.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).stdout.strip()

    def test_name_version_and_depends(self):
        self.assertEqual(self.field("Package"), "velorina")
        self.assertEqual(self.field("Version"), f"{VERSION}-1")
        self.assertRegex(os.path.basename(self.deb), rf"^velorina_{re.escape(VERSION)}-1_\w+\.deb$")
        depends = [d.strip().split(" ")[0] for d in self.field("Depends").split(",")]
        for name in RUN_TIME_DEPENDS:
            self.assertIn(name, depends)
        recommends = [d.strip().split(" ")[0] for d in self.field("Recommends").split(",")]
        self.assertIn("fonts-noto-cjk", recommends)
        self.assertNotIn("fonts-noto-cjk", depends)
        # Every name is a package this system's archive knows.
        if shutil.which("apt-cache"):
            for name in depends:
                with self.subTest(depends=name):
                    self.assertEqual(run(["apt-cache", "show", name]).returncode, 0)

    def test_contents(self):
        listed = run(["dpkg-deb", "-c", self.deb]).stdout
        paths = {line.split()[-1].lstrip("./").rstrip("/") for line in listed.splitlines()}
        for path in FILES:
            with self.subTest(path=path):
                self.assertIn(path, paths)
        # Only the programs in bin/: the pictures live under share/.
        self.assertEqual(sorted(p for p in paths if p.startswith("usr/bin/")),
                         ["usr/bin/velorina", "usr/bin/velorina-inspect"])
        self.assertFalse([p for p in paths if not p.startswith("usr")], "files outside /usr")
        for program in ("velorina", "velorina-inspect"):
            sections = run(["readelf", "-S", os.path.join(self.root, "usr/bin", program)]).stdout
            self.assertNotIn(".symtab", sections, f"{program} is not stripped")
            self.assertNotIn(".debug_info", sections, f"{program} is not stripped")

    def test_documents_match_the_package(self):
        with gzip.open(os.path.join(self.root, "usr/share/doc/velorina/changelog.Debian.gz"),
                       "rt") as f:
            self.assertTrue(f.readline().startswith(f"velorina ({VERSION}-1) "))
        with open(os.path.join(self.root, "usr/share/doc/velorina/copyright")) as f:
            self.assertTrue(f.readline().startswith("Format: https://www.debian.org/doc/"))
        for program in ("velorina", "velorina-inspect"):
            with self.subTest(program=program):
                self.check_manual_page(program)

    def check_manual_page(self, program):
        """The page renders as man shows it without a warning, has the sections a user looks
        for, and names every option and command the program's --help lists."""
        page = os.path.join(self.root, f"usr/share/man/man1/{program}.1.gz")
        shown = run(["man", "--warnings=all", "-E", "UTF-8", "-l", page],
                    env=dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80"))
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertEqual(shown.stderr, "", "man warns about the page")
        text = shown.stdout
        self.assertRegex(text, rf"(?m)^NAME\n\s+{re.escape(program)} - \S")
        self.assertIn(VERSION, text)
        sections = {"velorina": ["SYNOPSIS", "OPTIONS", "KEYS", "FILES", "ENVIRONMENT",
                                 "EXIT STATUS"],
                    "velorina-inspect": ["SYNOPSIS", "COMMANDS", "OPTIONS", "EXIT STATUS"]}
        for section in sections[program]:
            self.assertRegex(text, rf"(?m)^{section}$")
        help_text = run([os.path.join(self.root, "usr/bin", program), "--help"],
                        cwd=self.tmp, env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout
        for option in set(re.findall(r"--[a-z][a-z-]+", help_text)):
            self.assertIn(option, text, f"{program}.1 does not describe {option}")
        if program == "velorina-inspect":
            commands = re.findall(r"(?m)^  ([a-z]+) [A-Z]", help_text)
            self.assertGreater(len(commands), 5)
            for command in commands:
                self.assertRegex(text, rf"(?m)^       {command} ", f"no entry for {command}")
        else:
            # Every key of the window's key table.
            for key in ("Ctrl+O", "Space", "Page Up", "Ctrl+Right", "Ctrl+R", "Ctrl+P", "F11",
                        "Ctrl+M", "Alt+Enter"):
                self.assertIn(key, text)
            for name in ("option.ini", "window.ini", "VELORINA_TILE_URL", "VELORINA_MAP_PROBE",
                         "XDG_RUNTIME_DIR"):
                self.assertIn(name, text)

    def test_desktop_entry_metainfo_and_icon_share_the_id(self):
        share = os.path.join(self.root, "usr/share")
        with open(os.path.join(share, f"applications/{ID}.desktop")) as f:
            entry = f.read()
        # Opens recordings and folders from the file manager.
        self.assertRegex(entry, r"(?m)^MimeType=.*video/mp4;")
        self.assertRegex(entry, r"(?m)^MimeType=.*inode/directory;")
        self.assertRegex(entry, rf"(?m)^Icon={re.escape(ID)}$")
        with open(os.path.join(share, f"metainfo/{ID}.metainfo.xml")) as f:
            metainfo = f.read()
        self.assertIn(f"<id>{ID}</id>", metainfo)
        self.assertIn(f'<launchable type="desktop-id">{ID}.desktop</launchable>', metainfo)
        self.assertIn("<project_license>GPL-3.0-or-later</project_license>", metainfo)
        self.assertIn(f'<release version="{VERSION}"', metainfo)

    def test_lintian_finds_no_errors(self):
        if not shutil.which("lintian"):
            self.skipTest("lintian is missing (scripts/install-deps.sh installs it)")
        result = run(["lintian", "--fail-on", "error", "--suppress-tags",
                      "initial-upload-closes-no-bugs", self.deb])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotRegex(result.stdout, r"(?m)^E: ")

    def test_programs_start_from_the_unpacked_tree(self):
        bin_dir = os.path.join(self.root, "usr/bin")
        for program in ("velorina", "velorina-inspect"):
            with self.subTest(program=program):
                result = run([os.path.join(bin_dir, program), "--version"], cwd=self.tmp)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(VERSION, result.stdout)

    def test_the_installed_program_finds_its_data_under_share(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display: run under xvfb-run")
        home = os.path.join(self.tmp, "home")
        runtime = os.path.join(self.tmp, "runtime")
        os.makedirs(runtime, mode=0o700)
        env = dict(os.environ, VELORINA_REPORT_STATE="1", XDG_RUNTIME_DIR=runtime,
                   XDG_CONFIG_HOME=f"{home}/config", XDG_DATA_HOME=f"{home}/data",
                   XDG_CACHE_HOME=f"{home}/cache", XDG_STATE_HOME=f"{home}/state",
                   XDG_DATA_DIRS=os.path.join(self.tmp, "none"), QTWEBENGINE_DISABLE_SANDBOX="1")
        with subprocess.Popen([os.path.join(self.root, "usr/bin/velorina"), "--lang", "en"],
                              cwd=self.tmp, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True) as program:
            line = ""
            for line in program.stdout:
                if line.startswith("velorina-state data "):
                    break
            program.kill()
        share = os.path.join(self.root, "usr/share/velorina")
        self.assertIn(f"skin={share}/DirovAzuZadevudo.rcc", line)
        self.assertIn(f"map={share}/map/map.htm", line)


if __name__ == "__main__":
    unittest.main()
