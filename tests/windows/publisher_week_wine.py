#!/usr/bin/env python3
"""A publisher's first week with Renew_Warden.exe under Wine on a virtual display.

Three releases of an application that ships a configuration file the user edits, published
with rw-publish into one site that nginx serves on a loopback port; each is installed through
the real dialog (clicked by a helper that runs under Wine). After each upgrade the user's edit
and files are there, the release's copy of the configuration lies beside it as NAME.new, the
delta from the installed version was taken, a file the newer release dropped is gone, and the
updater hands the arguments it was started with on to the application.

Usage: publisher_week_wine.py --updater EXE --clicker EXE --recorder EXE --publish LINUX_TOOL
Exits 77 (skipped) without the Linux rw-publish.
"""
import argparse
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "support"))
from updater_e2e import Peers, difference, free_port, listing, read, wait_for, write  # noqa: E402

VERSIONS = ["1.0", "1.1", "1.2", "1.3"]
CONFIG = "conf/app.cfg"
USER_FILES = {"my notes.txt": "mine\r\n", "lib/user-plugin.dll": "also mine"}


def updater_own(relative):
    top = relative.split("/", 1)[0]
    return top.startswith("Renew_Warden") or top.startswith(".renew-warden") or \
        top in ("actionlist.ini", "batch_update.bat")


def wine_path(path):
    return "Z:" + str(path).replace("/", "\\")


class Week:
    def __init__(self, args, root):
        self.args, self.root = args, root
        self.install = root / "install"
        self.site = root / "site"
        self.record = root / "record.txt"
        self.port = free_port()
        self.env = dict(os.environ, RW_RECORD_FILE=wine_path(self.record))
        self.peers = Peers(self.env)

    def tree(self, version):
        return self.root / ("release-" + version)

    def make_release(self, number, version):
        tree = self.tree(version)
        # The recorder, made a file of its own for each version by bytes after its image.
        write(str(tree / "bin/app.exe"), pathlib.Path(self.args.recorder).read_bytes() +
              version.encode() * 8)
        for i in range(60):
            changed = number if i % 4 == number % 4 else 0
            write(str(tree / ("lib/part%02d.dll" % i)), ("part %d of %d " % (i, changed)) * 40)
        write(str(tree / CONFIG), "[settings]\r\ncolour=blue\r\nsize=%d\r\n" % (
            12 if number < 2 else 14))
        if number < 2:
            write(str(tree / "lib/gone-in-1.2.dll"), "dropped by 1.2")

    def publish(self, version):
        notes = self.root / "notes.txt"
        write(str(notes), "What is new in %s.\n" % version)
        result = subprocess.run(
            [self.args.publish, "pack", "--app", "Sample App", "--version", version, "--date",
             "15/12/2026", "--notes", str(notes), "--key", str(self.key) + ".key",
             "--download-server", "http://127.0.0.1:%d" % self.port, "-o", str(self.site),
             "--keep", CONFIG,
             str(self.tree(version))], capture_output=True, text=True)
        assert result.returncode == 0, "rw-publish pack %s failed:\n%s" % (version, result.stderr)

    def set_up(self):
        self.key = self.root / "publisher"
        public_key = subprocess.run([self.args.publish, "keygen", "-o", str(self.key),
                                     "--no-password"], check=True, capture_output=True,
                                    text=True).stdout.strip()
        for number, version in enumerate(VERSIONS):
            self.make_release(number, version)
        self.publish("1.0")
        shutil.copytree(self.tree("1.0"), self.install)
        shutil.copy(self.args.updater, self.install / "Renew_Warden.exe")
        write(str(self.install / "Renew_Warden.ini"), "\r\n".join([
            "[application]", "check_release=1", "name=Sample App",
            "main_program=bin\\app.exe", "main_directory=bin", "program_parameters=--new",
            "filename_config=conf\\app.cfg", "param_appli_version=version", "[server]",
            "server_addr1=http://127.0.0.1:%d" % self.port, "link_for_update=/update.php",
            "internet_option_connect_timeout=5", "INTERNET_OPEN_TYPE=1",
            "release_public_key=" + public_key, ""]))
        config = self.install / CONFIG
        write(str(config), read(str(config)).replace("colour=blue", "colour=red") +
              "[RenewWarden]\r\nversion=1.0\r\n")
        for name, text in USER_FILES.items():
            write(str(self.install / name), text)
        self.peers.start_display()
        self.peers.serve(str(self.site), self.port, str(self.root / "server"))

    def log(self):
        return read(str(self.install / "Renew_Warden.log"))

    def version(self):
        for line in read(str(self.install / CONFIG)).splitlines():
            if line.startswith("version="):
                return line.split("=", 1)[1].strip()
        return ""

    def click(self, caption, seconds=60):
        subprocess.run(["wine", self.args.clicker, "Release available", caption, str(seconds)],
                       env=self.env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def run_updater(self, *arguments):
        return subprocess.Popen(["wine", str(self.install / "Renew_Warden.exe")] +
                                list(arguments), env=self.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def upgrade(self, version):
        previous = self.version()
        self.publish(version)
        log_before = len(self.log())
        updater = self.run_updater()
        try:
            self.click("Update now")
            assert wait_for(lambda: "Done successfuly" in self.log()[log_before:] or
                            "aborted" in self.log()[log_before:], 120), "no end of the upgrade"
            log = self.log()[log_before:]
            assert "Done successfuly" in log, log
            assert self.version() == version, (self.version(), log)
            assert "delta from " + previous in log and "passed over" not in log, log
            config = read(str(self.install / CONFIG))
            assert "colour=red" in config and "colour=blue" not in config, config
            assert read(str(self.install / (CONFIG + ".new"))) == read(
                str(self.tree(version) / CONFIG))
            expected = listing(str(self.tree(version)))
            expected[CONFIG + ".new"] = expected.pop(CONFIG)
            found = listing(str(self.install), updater_own)
            for name in [CONFIG] + list(USER_FILES):
                expected[name] = found.get(name, "missing")
            assert found == expected, difference(found, expected)
            self.click("Launch Application")
            assert wait_for(lambda: updater.poll() is not None, 30), "the updater did not end"
        finally:
            if updater.poll() is None:
                updater.kill()
                updater.wait()

    def open_with_document(self):
        """Started with a document, as a shortcut starts it: the application gets it too."""
        if self.record.exists():
            self.record.unlink()
        document = "C:\\users\\a document.txt"
        updater = self.run_updater(document)
        assert wait_for(lambda: updater.poll() is not None, 60), "the updater did not end"
        assert updater.returncode == 0, updater.returncode
        assert wait_for(lambda: "arg=" + document in read(str(self.record)), 30), \
            read(str(self.record))
        assert read(str(self.record)).index("arg=--new") < read(str(self.record)).index(
            "arg=" + document)

    def report(self):
        print("-- Renew_Warden.log:\n" + self.log()[-3000:], flush=True)
        picture = pathlib.Path.cwd() / "publisher_week_wine-failure.png"
        subprocess.run(["import", "-display", self.env.get("DISPLAY", ""), "-window", "root",
                        str(picture)], stderr=subprocess.DEVNULL)
        print("-- the display: %s" % picture)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--updater", required=True)
    parser.add_argument("--clicker", required=True)
    parser.add_argument("--recorder", required=True)
    parser.add_argument("--publish", required=True)
    args = parser.parse_args()
    if not os.access(args.publish, os.X_OK):
        print("skipped: no Linux rw-publish at " + args.publish)
        return 77
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    with tempfile.TemporaryDirectory() as root:
        week = Week(args, pathlib.Path(root))
        try:
            week.set_up()
            for version in VERSIONS[1:]:
                week.upgrade(version)
                print("%s: upgraded" % version, flush=True)
            week.open_with_document()
        except BaseException:
            week.report()
            raise
        finally:
            week.peers.stop()
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
