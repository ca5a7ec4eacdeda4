#!/usr/bin/env python3
"""Makes the Debian packages from the build with CPack and checks what a
Debian user gets: vantor-cli (the command-line programs and the publisher's
service, without Qt Widgets) and vantor-scope (the window program, which
needs the first); their file lists and control fields, lintian without
errors, the postinst that makes the service's account, metainfo that
validates, the packaged programs' --version, manual pages that render
cleanly and list every option of --help, and the shell completion.

Usage: test_package.py CPACK BUILD_DIR VERSION
Exits 77 (skipped) where dpkg-deb is missing.
"""
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

CPACK, BUILD, VERSION = sys.argv[1], sys.argv[2], sys.argv[3]
PROGRAMS = ("vantor-scope", "vantor-cli", "vantor-sim")
# Each package's programs.
PACKAGES = {"vantor-cli": ("vantor-cli", "vantor-sim"), "vantor-scope": ("vantor-scope",)}
APP_ID = "io.github.vantorscope.VantorScope"
SKIP = 77


def need(tool):
    path = shutil.which(tool)
    if not path:
        raise AssertionError(f"{tool} missing: run scripts/setup")
    return path


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vantor-package-")
        run = subprocess.run([CPACK, "-G", "DEB", "-B", cls.tmp, "--config",
                              os.path.join(BUILD, "CPackConfig.cmake")],
                             capture_output=True, text=True)
        if run.returncode != 0:
            raise AssertionError(f"cpack failed:\n{run.stdout}\n{run.stderr}")
        arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True,
                              text=True, check=True).stdout.strip()
        cls.debs = {}
        for package in PACKAGES:
            deb = os.path.join(cls.tmp, f"{package}_{VERSION}_{arch}.deb")
            if not os.path.isfile(deb):
                raise AssertionError(f"no {os.path.basename(deb)} in {os.listdir(cls.tmp)}")
            cls.debs[package] = deb
        # Both installed, as vantor-scope's dependency has it.
        cls.root = os.path.join(cls.tmp, "root")
        for deb in cls.debs.values():
            subprocess.run(["dpkg-deb", "-x", deb, cls.root], check=True)
        cls.bin = os.path.join(cls.root, "usr/bin")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def run_packaged(self, *args, **kw):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8")
        return subprocess.run(list(args), capture_output=True, text=True, env=env,
                              timeout=60, **kw)

    def files(self, package):
        listing = subprocess.run(["dpkg-deb", "-c", self.debs[package]], capture_output=True,
                                 text=True, check=True).stdout.splitlines()
        files = {}
        for row in listing:
            cols = row.split(None, 5)
            files[cols[5].split(" -> ")[0].lstrip(".").rstrip("/")] = cols[0]
        return files

    def control(self, package, field):
        return subprocess.run(["dpkg-deb", "-f", self.debs[package], field], capture_output=True,
                              text=True, check=True).stdout.strip()

    def test_file_lists(self):
        expected = {
            "vantor-cli": [
                "/usr/share/bash-completion/completions/vantor-cli",
                # Debian 12 keeps its packages' units under /lib.
                "/lib/systemd/system/vantor-publish@.service",
                "/usr/lib/sysusers.d/vantor-cli.conf",
            ],
            "vantor-scope": [
                f"/usr/share/applications/{APP_ID}.desktop",
                f"/usr/share/metainfo/{APP_ID}.metainfo.xml",
                f"/usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg",
                f"/usr/share/icons/hicolor/256x256/apps/{APP_ID}.png",
                # The operator's guide, with its pictures beside it.
                "/usr/share/doc/vantor-scope/guide.md",
                "/usr/share/doc/vantor-scope/images/main-window.png",
            ],
        }
        lists = {package: self.files(package) for package in PACKAGES}
        for package, programs in PACKAGES.items():
            files = lists[package]
            other = lists["vantor-scope" if package == "vantor-cli" else "vantor-cli"]
            mine = expected[package] + [f"/usr/share/doc/{package}/copyright",
                                        f"/usr/share/doc/{package}/changelog.gz"]
            mine += [f"/usr/bin/{p}" for p in programs] + [f"/usr/share/man/man1/{p}.1.gz" for p in programs]
            for path in mine:
                self.assertIn(path, files, package)
                self.assertNotIn(path, other, f"{path} in both packages")
            # No file is in both packages, which dpkg would refuse.
            shared = {p for p in files if files[p][0] != "d"} & {p for p in other if other[p][0] != "d"}
            self.assertEqual(shared, set())
            for path, mode in files.items():
                self.assertFalse(path.startswith("/usr/local"), path)
                # Nothing writable by the group or the world.
                self.assertNotIn(mode[5], "w", f"{path} {mode}")
                self.assertNotIn(mode[8], "w", f"{path} {mode}")
            for p in programs:
                self.assertEqual(files[f"/usr/bin/{p}"], "-rwxr-xr-x")

    def test_control_fields_and_dependencies(self):
        for package in PACKAGES:
            self.assertEqual(self.control(package, "Package"), package)
            self.assertEqual(self.control(package, "Version"), VERSION)
            self.assertEqual(self.control(package, "Section"), "electronics")
            synopsis = self.control(package, "Description").splitlines()[0]
            self.assertTrue(synopsis and len(synopsis) <= 80, synopsis)
        depends = {p: [d.strip() for d in self.control(p, "Depends").split(",")] for p in PACKAGES}
        names = {p: [d.split()[0] for d in deps] for p, deps in depends.items()}
        # The window program needs the command-line package of its own version.
        self.assertIn(f"vantor-cli (= {VERSION})", depends["vantor-scope"])
        for lib in ("libc6", "libqt6core6", "libqt6widgets6", "libqt6serialport6", "libqcustomplot2.1-qt6"):
            self.assertIn(lib, names["vantor-scope"])
        # vantor-cli runs where there is no display: Qt Core, Network and
        # SerialPort, the MQTT and Modbus libraries, protobuf's runtime for
        # Sparkplug, and no Widgets, GUI or plot library.
        for lib in ("libc6", "libqt6core6", "libqt6network6", "libqt6serialport6", "libmosquitto1", "libmodbus5",
                    "libprotobuf-lite32"):
            self.assertIn(lib, names["vantor-cli"])
        for name in names["vantor-cli"]:
            self.assertNotRegex(name, r"widgets|qt6gui|qcustomplot|printsupport|vantor-scope")
        # Its postinst calls systemd-sysusers.
        self.assertIn("systemd | systemd-standalone-sysusers | systemd-sysusers", depends["vantor-cli"])
        # The programs themselves agree: no library of the window in vantor-cli's package.
        cli_root = os.path.join(self.tmp, "cli-only")
        subprocess.run(["dpkg-deb", "-x", self.debs["vantor-cli"], cli_root], check=True)
        for p in PACKAGES["vantor-cli"]:
            needed = subprocess.run(["readelf", "-d", os.path.join(cli_root, "usr/bin", p)],
                                    capture_output=True, text=True, check=True).stdout
            self.assertIn("libQt6Core.so", needed)
            self.assertNotRegex(needed, r"libQt6Widgets|libQt6Gui|qcustomplot", p)

    def test_postinst_makes_the_services_account(self):
        control = os.path.join(self.tmp, "control")
        subprocess.run(["dpkg-deb", "-e", self.debs["vantor-cli"], control], check=True)
        # The window program's package has no account to make.
        scope_control = os.path.join(self.tmp, "scope-control")
        subprocess.run(["dpkg-deb", "-e", self.debs["vantor-scope"], scope_control], check=True)
        self.assertFalse(os.path.exists(os.path.join(scope_control, "postinst")))
        postinst = os.path.join(control, "postinst")
        self.assertEqual(os.stat(postinst).st_mode & 0o777, 0o755)
        # Run as dpkg runs it for an installation into another root, with the
        # real systemd-sysusers: the account of the unit appears there.
        need("systemd-sysusers")
        target = tempfile.mkdtemp(dir=self.tmp)
        subprocess.run(["dpkg-deb", "-x", self.debs["vantor-cli"], target], check=True)
        os.makedirs(os.path.join(target, "etc"))
        env = dict(os.environ, DPKG_ROOT=target)
        run = subprocess.run(["sh", "-e", postinst, "configure", ""], capture_output=True,
                             text=True, env=env, timeout=60)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        with open(os.path.join(target, "etc/passwd")) as f:
            accounts = {line.split(":")[0]: line.split(":") for line in f}
        self.assertIn("vantor", accounts)
        self.assertEqual(accounts["vantor"][6].strip(), "/usr/sbin/nologin")
        with open(os.path.join(target, "lib/systemd/system/vantor-publish@.service")) as f:
            self.assertIn("User=vantor\n", f.read())
        # Other calls (remove, upgrade's old-version steps) make nothing.
        again = tempfile.mkdtemp(dir=self.tmp)
        os.makedirs(os.path.join(again, "etc"))
        run = subprocess.run(["sh", "-e", postinst, "triggered", ""], capture_output=True,
                             text=True, env=dict(env, DPKG_ROOT=again), timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertFalse(os.path.exists(os.path.join(again, "etc/passwd")))

    def test_publisher_service_runs_the_packaged_cli(self):
        unit = os.path.join(self.root, "lib/systemd/system/vantor-publish@.service")
        with open(unit) as f:
            lines = f.read().splitlines()
        exec_start = [l for l in lines if l.startswith("ExecStart=")]
        self.assertEqual(exec_start, ["ExecStart=/usr/bin/vantor-cli publish $OPTIONS"])
        # Checked as an instance of the template with its program in place.
        analyze = need("systemd-analyze")
        instance = os.path.join(self.tmp, "vantor-publish@line1.service")
        with open(instance, "w") as f:
            f.write("\n".join(lines).replace("/usr/bin/vantor-cli", os.path.join(self.bin, "vantor-cli")) + "\n")
        run = subprocess.run([analyze, "verify", "--man=no", instance], capture_output=True, text=True)
        self.assertEqual((run.returncode, run.stdout + run.stderr), (0, ""))
        run = subprocess.run([analyze, "security", "--offline=yes", "--no-pager", instance],
                             capture_output=True, text=True)
        score = re.search(r"Overall exposure level for \S+: (\d+\.\d+)", run.stdout)
        self.assertIsNotNone(score, run.stdout + run.stderr)
        self.assertLessEqual(float(score.group(1)), 2.5, run.stdout)

    def test_lintian_reports_no_errors(self):
        run = subprocess.run([need("lintian"), "--tag-display-limit", "0", *self.debs.values()],
                             capture_output=True, text=True, timeout=600)
        errors = [l for l in run.stdout.splitlines() if l.startswith("E: ")]
        self.assertEqual(errors, [], run.stdout + run.stderr)
        # Warnings stay visible in the test's output.
        sys.stderr.write(run.stdout)

    def test_metainfo_validates_and_names_the_desktop_entry(self):
        meta = os.path.join(self.root, f"usr/share/metainfo/{APP_ID}.metainfo.xml")
        run = subprocess.run([need("appstreamcli"), "validate", "--no-net", meta],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        with open(meta, encoding="utf-8") as f:
            text = f.read()
        self.assertIn(f'<release version="{VERSION}"', text)
        self.assertIn(f"<launchable type=\"desktop-id\">{APP_ID}.desktop</launchable>", text)
        # The program gives the desktop the same name, so its windows match the entry.
        with open(os.path.join(self.bin, "vantor-scope"), "rb") as f:
            self.assertIn(APP_ID.encode("utf-16-le"), f.read())

    def test_packaged_programs_print_the_version(self):
        for p in PROGRAMS:
            run = self.run_packaged(os.path.join(self.bin, p), "--version")
            self.assertEqual((run.returncode, run.stdout), (0, f"{p} {VERSION}\n"), run.stderr)

    def test_manual_pages_render_cleanly_with_every_option_of_help(self):
        man = need("man")
        for p in PROGRAMS:
            page = os.path.join(self.root, f"usr/share/man/man1/{p}.1.gz")
            with open(page, "rb") as f:
                head = f.read(10)
            # As gzip -9n: no file name, no time stamp, best compression.
            self.assertEqual((head[3], head[4:8], head[8]), (0, b"\0\0\0\0", 2), p)
            with gzip.open(page, "rt", encoding="utf-8") as f:
                self.assertIn(f'"VANTOR-Scope {VERSION}"', f.readline())
            env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
            run = subprocess.run([man, "--warnings", "-E", "UTF-8", "-l", page],
                                 capture_output=True, text=True, env=env)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertEqual(run.stderr, "", f"{p}: troff warnings")
            text = re.sub(r".\x08", "", run.stdout)
            text = re.sub(r"\s+", " ", text).replace("\u2010", "-").replace("\u2212", "-")
            for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS",
                            "EXAMPLES", "SEE ALSO"):
                self.assertTrue(f" {section} " in f" {text} ", f"{p}: no {section}")
            helptext = self.run_packaged(os.path.join(self.bin, p), "--help").stdout
            for option in sorted(set(re.findall(r"(?<![\w-])--?[A-Za-z][\w-]*", helptext))):
                self.assertTrue(option in text, f"{p}: {option} of --help missing in the manual page")
            if "Commands:" in helptext:
                listed = text.split(" COMMANDS ", 1)[1].split(" OPTIONS ", 1)[0]
                for command in help_commands(helptext):
                    self.assertTrue(f" {command} " in f" {listed} ", f"{p}: command {command} missing")

    def complete(self, line, cwd=None):
        """What the packaged completion offers for `line` typed up to its end."""
        script = os.path.join(self.root, "usr/share/bash-completion/completions/vantor-cli")
        words = line.split(" ")
        program = (
            f'source {shlex_quote(script)}\n'
            f'COMP_LINE={shlex_quote(line)}; COMP_POINT=${{#COMP_LINE}}\n'
            f'COMP_WORDS=({" ".join(shlex_quote(w) for w in words)}); '
            f'COMP_CWORD={len(words) - 1}\n'
            '_vantor_cli\n'
            'printf "%s\\n" "${COMPREPLY[@]}"\n')
        env = dict(os.environ, PATH=self.bin + os.pathsep + os.environ["PATH"],
                   QT_QPA_PLATFORM="offscreen")
        run = subprocess.run(["bash", "--norc", "-c", program], capture_output=True,
                             text=True, env=env, cwd=cwd, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        return [w for w in run.stdout.splitlines() if w]

    def test_completion_reads_commands_and_options_from_help(self):
        cli_help = self.run_packaged(os.path.join(self.bin, "vantor-cli"), "--help").stdout
        commands = help_commands(cli_help)
        self.assertIn("scan", commands)
        self.assertEqual(sorted(self.complete("vantor-cli ")), sorted(commands))
        self.assertEqual(self.complete("vantor-cli --tcp 10.0.0.7:5000 w"), ["watch"])
        # Options of the command given, and those that go before any command.
        offered = self.complete("vantor-cli get -")
        for option in ("-o", "--output", "--eeprom", "--tcp", "--serial"):
            self.assertIn(option, offered)
        self.assertNotIn("--interval", offered)
        self.assertIn("--interval", self.complete("vantor-cli watch --"))
        self.assertIn("--version", self.complete("vantor-cli --"))

        d = tempfile.mkdtemp(dir=self.tmp)
        for name in ("saved.par", "second.par"):
            open(os.path.join(d, name), "w").close()
        self.assertEqual(self.complete("vantor-cli get -o sa", cwd=d), ["saved.par"])
        self.assertEqual(self.complete("vantor-cli send --eeprom se", cwd=d), ["second.par"])
        self.assertEqual(self.complete("vantor-cli get --output=sa", cwd=d), ["saved.par"])
        # A device path typed after --serial; the answer replaces only the word after the last ":".
        self.assertIn("/dev/null", self.complete("vantor-cli --serial /dev/nu"))
        open(os.path.join(d, "line:2.par"), "w").close()
        self.assertEqual(self.complete("vantor-cli get -o line:", cwd=d), ["2.par"])


def help_commands(helptext):
    """The command names --help lists under "Commands:", two spaces in."""
    block = helptext.split("Commands:", 1)[1].split("\n\n", 1)[0]
    return re.findall(r"^  ([a-z][a-z-]*)", block, re.M)


def shlex_quote(s):
    return "'" + s.replace("'", "'\\''") + "'"


if __name__ == "__main__":
    if not shutil.which("dpkg-deb"):
        print("package test skipped: dpkg-deb missing (Debian's dpkg)")
        sys.exit(SKIP)
    unittest.main(argv=sys.argv[:1], verbosity=2)
