#!/usr/bin/env python3
# A publisher's first week, as a publisher and a user meet it: an application with its program in
# bin/, a configuration file that it ships and the user edits, a menu entry that starts bin/app
# with the files it is given, and five releases published with rw-publish into one site that
# nginx serves on a loopback port. The real updater upgrades the installation through the real
# dialog on Xvfb after each release. After every upgrade the user's edit and the user's own files
# are there, the delta from the installed version was taken, the tree is exactly the release plus
# the user's files, and the menu entry starts the updater, which hands the file it was given on
# to the application.
#
#   publisher_week_test.py --updater PATH --publish PATH
import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from updater_e2e import (Peers, Updater, difference, free_port, listing, read, require,  # noqa: E402
                         wait_for, write)

VERSIONS = ["1.0", "1.1", "1.2", "1.3", "1.4", "1.5"]
CONFIG = "conf/app.cfg"
USER_FILES = {"notes of the user.txt": "mine\n", "lib/user-plugin.dat": "also mine\n"}


def updater_own(relative):
    """The updater's own files and folders, which no release holds."""
    top = relative.split("/", 1)[0]
    return top.startswith("Renew_Warden") or top.startswith(".renew-warden") or \
        top in ("actionlist.ini", "batch_update.sh")


class Week:
    def __init__(self, args, root):
        self.args, self.root = args, root
        self.install = os.path.join(root, "install")
        self.site = os.path.join(root, "site")
        self.launches = os.path.join(root, "launches")
        self.port = free_port()
        self.env = dict(os.environ, TMPDIR=os.path.join(root, "tmp"),
                        XDG_DATA_HOME=os.path.join(root, "share"))
        self.env.pop("QT_QPA_PLATFORM", None)
        os.makedirs(self.env["TMPDIR"])
        self.peers = Peers(self.env)
        self.entry = os.path.join(root, "share/applications/sample-app.desktop")

    def tree(self, version):
        return os.path.join(self.root, "release-" + version)

    def make_release(self, number, version):
        """The release folder of one version: a few hundred files, some changed each time."""
        tree = self.tree(version)
        write(os.path.join(tree, "bin/app"),
              "#!/bin/sh\nprintf '%%s\\n' \"%s $*\" >> '%s'\n" % (version, self.launches), 0o755)
        for i in range(240):
            changed = number if i % 6 == number % 6 else 0
            write(os.path.join(tree, "lib/m%02d/part%03d.dat" % (i % 12, i)),
                  ("part %d of %d " % (i, changed)) * (20 + i))
        write(os.path.join(tree, "share/readme.txt"), "Sample App %s\n" % version)
        # The shipped defaults change once, in 1.3.
        write(os.path.join(tree, CONFIG), "[settings]\ncolour=blue\nsize=%d\n" % (
            12 if number < 3 else 14))
        if number < 3:
            write(os.path.join(tree, "lib/gone-in-1.3.txt"), "dropped by 1.3\n")
        if number == 2:
            write(os.path.join(tree, "docs/extra/only-in-1.2.txt"), "1.2 alone\n")

    def publish(self, number, version):
        notes = os.path.join(self.root, "notes.txt")
        write(notes, "What is new in %s.\n" % version)
        # The configuration file is the user's once installed; --keep says so to deltas too.
        options = ["--keep", CONFIG] + (["--shortcuts"] if number == 1 else [])
        result = subprocess.run(
            [self.args.publish, "pack", "--app", "Sample App", "--version", version,
             "--date", "1%d/12/2026" % number, "--notes", notes, "--key", self.key + ".key",
             "--download-server", "http://127.0.0.1:%d" % self.port, "-o", self.site,
             self.tree(version)] + options, capture_output=True, text=True)
        if result.returncode != 0:
            raise SystemExit("rw-publish pack %s failed:\n%s" % (version, result.stderr))

    def set_up(self):
        self.key = os.path.join(self.root, "publisher")
        self.public_key = subprocess.run(
            [self.args.publish, "keygen", "-o", self.key, "--no-password"],
            check=True, capture_output=True, text=True).stdout.strip()
        for number, version in enumerate(VERSIONS):
            self.make_release(number, version)
        self.publish(0, "1.0")
        # The installer: the release, the updater beside it, its settings, the version.
        shutil.copytree(self.tree("1.0"), self.install)
        shutil.copy(self.args.updater, os.path.join(self.install, "Renew_Warden"))
        write(os.path.join(self.install, "Renew_Warden.ini"), "\n".join([
            "[application]", "check_release=1", "name=Sample App", "main_program=bin/app",
            "main_directory=bin", "filename_config=" + CONFIG, "param_appli_version=version",
            "[server]", "server_addr1=http://127.0.0.1:%d" % self.port,
            "link_for_update=/update.php", "internet_option_connect_timeout=5",
            "INTERNET_OPEN_TYPE=1", "release_public_key=" + self.public_key, ""]))
        config = os.path.join(self.install, CONFIG)
        write(config, read(config) + "\n[RenewWarden]\nversion=1.0\n")
        # The user's own edit, and files of the user's.
        write(config, read(config).replace("colour=blue", "colour=red"))
        for name, text in USER_FILES.items():
            write(os.path.join(self.install, name), text)
        write(self.entry, "[Desktop Entry]\nType=Application\nName=Sample App\n"
              "Exec=%s %%F\n" % os.path.join(self.install, "bin/app"))
        self.peers.start_display()
        self.peers.serve(self.site, self.port, os.path.join(self.root, "server"))

    def log(self):
        return read(os.path.join(self.install, "Renew_Warden.log"))

    def version(self):
        for line in read(os.path.join(self.install, CONFIG)).splitlines():
            if line.startswith("version="):
                return line.split("=", 1)[1].strip()
        return ""

    def shortcut_command(self, document):
        """The menu entry's command line as a desktop starts it with one file."""
        exec_line = next(line for line in read(self.entry).splitlines()
                         if line.startswith("Exec="))[len("Exec="):]
        return [document if word == "%F" else word for word in shlex.split(exec_line)]

    def expected_tree(self, version):
        tree = listing(self.tree(version))
        release_config = tree.pop(CONFIG)
        tree[CONFIG + ".new"] = release_config
        tree[CONFIG] = listing(self.install)[CONFIG]  # the user's, checked on its own
        for name in USER_FILES:
            tree[name] = listing(self.install)[name]
        return tree

    def upgrade(self, number, version):
        """Publishes `version` and upgrades to it through the dialog; the failures found."""
        failures = []
        previous = self.version()
        self.publish(number, version)
        log_before = len(self.log())
        updater = Updater([os.path.join(self.install, "Renew_Warden")], self.env,
                          os.path.join(self.install, "Renew_Warden.log"))
        updater.upgrade_and_launch()
        status = updater.wait()
        log = self.log()[log_before:]
        if status != 0 or self.version() != version:
            return ["%s: status %s, version %r; standard error: %s; the log ends:\n%s" % (
                version, status, self.version(), updater.stderr[-800:], log[-1500:])]
        if "delta from " + previous not in log or "passed over" in log:
            failures.append("%s: the delta from %s was not taken:\n%s" % (
                version, previous, log[-1500:]))
        config = read(os.path.join(self.install, CONFIG))
        if "colour=red" not in config or "colour=blue" in config:
            failures.append("%s: the user's edit is lost: %r" % (version, config))
        if read(os.path.join(self.install, CONFIG + ".new")) != read(
                os.path.join(self.tree(version), CONFIG)):
            failures.append("%s: the release's configuration is not beside the user's" % version)
        found = listing(self.install, updater_own)
        expected = self.expected_tree(version)
        if found != expected:
            failures.append("%s: not the release plus the user's files: %s" % (
                version, difference(found, expected)))
        if not wait_for(lambda: read(self.launches).endswith(version + " \n"), 10):
            failures.append("%s: \"Launch Application\" did not start the new version: %r" % (
                version, read(self.launches)[-200:]))
        return failures

    def open_through_menu(self, version):
        """The menu entry started with a document: the updater, the application with the file."""
        document = os.path.join(self.root, "a document.txt")
        write(document, "text")
        command = self.shortcut_command(document)
        if command[0] != os.path.join(self.install, "Renew_Warden"):
            return ["the menu entry does not start the updater: %r" % command]
        status = Updater(command, self.env, os.path.join(self.install, "Renew_Warden.log")).wait()
        expected = "%s %s\n" % (version, document)
        if status != 0 or not wait_for(lambda: read(self.launches).endswith(expected), 10):
            return ["the application did not get the document: status %s, launches end %r" % (
                status, read(self.launches)[-200:])]
        return []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--updater", required=True)
    parser.add_argument("--publish", required=True)
    args = parser.parse_args()
    require("Xvfb", "xdotool", "/usr/sbin/nginx")

    root = tempfile.mkdtemp(prefix="rw-publisher-week-")
    week = Week(args, root)
    failures = []
    try:
        week.set_up()
        for number, version in enumerate(VERSIONS[1:], start=1):
            found = week.upgrade(number, version)
            print("%s: %s" % (version, "FAILED" if found else "upgraded"), flush=True)
            failures += found
            if found and week.version() != version:
                break
            if number == 1 or number == len(VERSIONS) - 1:
                failures += week.open_through_menu(version)
    finally:
        week.peers.stop()
    for failure in failures:
        print("FAILED " + failure)
    if not failures:
        shutil.rmtree(root, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
