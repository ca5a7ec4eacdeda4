#!/usr/bin/env python3
"""Installs the build into a temporary prefix and checks what a desktop finds
there: the three programs, the icon in both sizes, a desktop entry that
validates, and that the installed programs keep their configuration in the
per-user directory when they cannot write beside themselves.

Usage: test_install.py CMAKE BUILD_DIR
"""
import configparser
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

CMAKE, BUILD = sys.argv[1], sys.argv[2]
PROGRAMS = ("vantor-scope", "vantor-cli", "vantor-sim")
APP_ID = "io.github.vantorscope.VantorScope"
NOBODY = 65534


def as_other_user():
    """A command prefix under which the installed bin directory is not
    writable: root may write anywhere, so root runs the program as nobody."""
    if os.geteuid() != 0:
        return []
    setpriv = shutil.which("setpriv")
    if not setpriv:
        raise unittest.SkipTest("running as root without setpriv")
    return [setpriv, f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]


class InstalledTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vantor-install-")
        os.chmod(cls.tmp, 0o755)
        cls.prefix = os.path.join(cls.tmp, "usr")
        run = subprocess.run([CMAKE, "--install", BUILD, "--prefix", cls.prefix],
                             capture_output=True, text=True)
        if run.returncode != 0:
            raise AssertionError(f"cmake --install failed:\n{run.stdout}\n{run.stderr}")
        cls.bin = os.path.join(cls.prefix, "bin")
        cls.share = os.path.join(cls.prefix, "share")
        # As an installed program's directory is: nobody may write there.
        os.chmod(cls.bin, 0o555)

    @classmethod
    def tearDownClass(cls):
        os.chmod(cls.bin, 0o755)
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_programs_in_bin(self):
        for p in PROGRAMS:
            path = os.path.join(self.bin, p)
            self.assertTrue(os.path.isfile(path) and os.access(path, os.X_OK), path)

    def test_icons_in_the_standard_places(self):
        svg = os.path.join(self.share, f"icons/hicolor/scalable/apps/{APP_ID}.svg")
        root = ET.parse(svg).getroot()
        self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")
        png = os.path.join(self.share, f"icons/hicolor/256x256/apps/{APP_ID}.png")
        with open(png, "rb") as f:
            head = f.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", head[16:24]), (256, 256))

    def test_desktop_entry_validates_and_names_what_was_installed(self):
        entry = os.path.join(self.share, f"applications/{APP_ID}.desktop")
        validate = shutil.which("desktop-file-validate")
        self.assertIsNotNone(validate, "desktop-file-validate missing: run scripts/setup")
        run = subprocess.run([validate, entry], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(run.stdout + run.stderr, "", "warnings from desktop-file-validate")
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(entry)
        d = parser["Desktop Entry"]
        self.assertTrue(os.path.isfile(os.path.join(self.bin, d["Exec"].split()[0])))
        self.assertEqual(d["Icon"], APP_ID)

    def test_publisher_service_runs_the_installed_cli(self):
        unit = os.path.join(self.prefix, "lib/systemd/system/vantor-publish@.service")
        parser = configparser.ConfigParser(interpolation=None, strict=False)
        parser.optionxform = str
        parser.read(unit)
        service = parser["Service"]
        command = service["ExecStart"].split()
        self.assertEqual(command[0], os.path.join(self.bin, "vantor-cli"))
        self.assertEqual(command[1:], ["publish", "$OPTIONS"])
        self.assertEqual(service["EnvironmentFile"], "/etc/vantor/%i.conf")
        self.assertIn("dialout", service["SupplementaryGroups"].split())
        # The account the unit runs under is the one sysusers.d makes.
        with open(os.path.join(self.prefix, "lib/sysusers.d/vantor-cli.conf")) as f:
            users = [line.split()[1] for line in f if line.startswith("u ")]
        self.assertEqual(users, [service["User"]])
        # A wrong command line (2) and a setting that cannot work (78, as
        # vantor-cli --help lists it) are not started again; other failures are.
        self.assertEqual(service["Restart"], "on-failure")
        self.assertEqual(sorted(service["RestartPreventExitStatus"].split()), ["2", "78"])
        helptext = subprocess.run([os.path.join(self.bin, "vantor-cli"), "--help"], capture_output=True,
                                  text=True, env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout
        self.assertIn("2 bad command line", helptext)
        self.assertIn("publish: 78 (EX_CONFIG)", " ".join(helptext.split()))
        analyze = shutil.which("systemd-analyze")
        if analyze:
            instance = os.path.join(self.tmp, "vantor-publish@line1.service")
            shutil.copy(unit, instance)
            run = subprocess.run([analyze, "verify", "--man=no", instance], capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            self.assertEqual(run.stdout + run.stderr, "", "warnings from systemd-analyze verify")

    def _env(self, config_home):
        env = dict(os.environ, XDG_CONFIG_HOME=config_home, QT_QPA_PLATFORM="offscreen",
                   HOME=config_home, XDG_RUNTIME_DIR=config_home)
        env.pop("DISPLAY", None)
        return env

    def _config_home(self):
        d = tempfile.mkdtemp(prefix="config-", dir=self.tmp)
        os.chmod(d, 0o700)
        if os.geteuid() == 0:
            os.chown(d, NOBODY, NOBODY)
        return d

    def _start_sim(self):
        sim = subprocess.Popen([os.path.join(self.bin, "vantor-sim"), "--tcp", "127.0.0.1:0"],
                               stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (sim.kill(), sim.wait(), sim.stdout.close()))
        line = sim.stdout.readline()
        port = int(line.split()[1].rsplit(":", 1)[1])
        return sim, port

    def _write_settings(self, config_home, port):
        d = os.path.join(config_home, "VANTOR-Scope")
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "ComSettings.cfg"), "wb") as f:
            f.write(b"1\r\n1\r\n127.0.0.1\r\n%d\r\n" % port)
        if os.geteuid() == 0:
            for p in (d, os.path.join(d, "ComSettings.cfg")):
                os.chown(p, NOBODY, NOBODY)

    def test_cli_reads_the_settings_in_the_per_user_directory(self):
        home = self._config_home()
        cli = as_other_user() + [os.path.join(self.bin, "vantor-cli"), "version"]
        # Without settings it says where it looked: the per-user directory.
        run = subprocess.run(cli, env=self._env(home), capture_output=True, text=True, timeout=30)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn(os.path.join(home, "VANTOR-Scope", "ComSettings.cfg"), run.stderr)
        # With settings there, it talks to the sensor they name.
        _, port = self._start_sim()
        self._write_settings(home, port)
        run = subprocess.run(cli, env=self._env(home), capture_output=True, text=True, timeout=30)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(run.stdout.strip(), "no version text")
        self.assertEqual(sorted(os.listdir(self.bin)), sorted(PROGRAMS))

    def test_scope_connects_with_the_settings_in_the_per_user_directory(self):
        home = self._config_home()
        _, port = self._start_sim()
        self._write_settings(home, port)
        scope = subprocess.Popen(as_other_user() + [os.path.join(self.bin, "vantor-scope")],
                                 env=self._env(home), stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and not connected_to(port, scope.pid):
                self.assertIsNone(scope.poll(), "vantor-scope ended")
                time.sleep(0.2)
            self.assertTrue(connected_to(port, scope.pid),
                            "vantor-scope did not connect with the per-user settings")
        finally:
            scope.send_signal(signal.SIGTERM)
            try:
                scope.wait(timeout=10)
            except subprocess.TimeoutExpired:
                scope.kill()
                scope.wait()
        self.assertEqual(sorted(os.listdir(self.bin)), sorted(PROGRAMS))


def connected_to(port, pid):
    """Whether process `pid` holds a TCP connection to 127.0.0.1:`port`."""
    inodes = set()
    fd_dir = f"/proc/{pid}/fd"
    try:
        for fd in os.listdir(fd_dir):
            try:
                target = os.readlink(os.path.join(fd_dir, fd))
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
    except OSError:
        return False
    with open("/proc/net/tcp") as f:
        next(f)
        for row in f:
            cols = row.split()
            remote, state, inode = cols[2], cols[3], cols[9]
            if state == "01" and inode in inodes and int(remote.split(":")[1], 16) == port:
                return True
    return False


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
