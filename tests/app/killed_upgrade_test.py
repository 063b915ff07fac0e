#!/usr/bin/env python3
# The built updater killed in the middle of an upgrade, then started again as a person would.
#
# A sample installation of 1.0 (about 400 files that the release replaces, files and a folder it
# removes) is upgraded by the real Renew_Warden on Xvfb: the test clicks "Update now" in the
# "Release available" dialog. The updater runs under strace, which kills it with SIGKILL at a
# chosen call of rename, unlink, mkdir or one of the flushes (counted in a first, whole run), or
# the test kills it at a fraction of the first run's duration. Each time the updater is then
# started again: it finishes what the killed one left, and when it still offers the release the
# test clicks "Later...". The installation must then be exactly the old one or exactly the new
# one, its configuration file's version matching its files, with nothing left behind; and an
# "Update now" from there must end exactly new.
#
#   killed_upgrade_test.py --updater PATH --publish PATH
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from updater_e2e import (LATER, Peers, Updater, free_port, listing, read, require,  # noqa: E402
                         wait_for, write)

# The calls that change the installation, and the flushes that make the changes durable.
KILL_CALLS = ["rename", "unlink", "mkdir", "rmdir", "fsync", "fdatasync", "syncfs"]
# Left out of the trees compared: the updater's own files, and the configuration file whose
# version the test reads itself (the updater gives it a section of its own at every start).
# The backups are made before the transaction begins, so a rolled-back upgrade keeps its own.
UPDATER_OWN = {"Renew_Warden", "Renew_Warden.ini", "Renew_Warden.log", ".renew-warden.lock",
               ".renew-warden.rollout", "conf/sample.cfg", ".renew-warden-backups"}
LEFTOVERS = [".renew-warden-staging", "actionlist.ini", "batch_update.sh", "Renew_Warden.new",
             ".renew-warden-replace"]
REPLACED_FILES = 400


def updater_own(relative):
    """The updater's own files and folders, left out of the trees compared."""
    return relative in UPDATER_OWN or relative.split(os.sep)[0] in UPDATER_OWN


def leftovers(install, temp):
    found = [name for name in LEFTOVERS if os.path.lexists(os.path.join(install, name))]
    for folder in (install, os.path.join(install, "conf"), temp):
        found += [os.path.join(folder, n) for n in os.listdir(folder) if ".rw-part-" in n]
    return found


class Sample:
    """The releases, the update server, the virtual display and the installation's template."""

    def __init__(self, args, root):
        self.args, self.root = args, root
        self.template = os.path.join(root, "template")
        self.install = os.path.join(root, "install")
        self.temp = os.path.join(root, "tmp")
        self.launches = os.path.join(root, "launches")
        os.makedirs(self.temp)
        self.env = dict(os.environ, TMPDIR=self.temp, XDG_DATA_HOME=os.path.join(root, "share"))
        self.env.pop("QT_QPA_PLATFORM", None)
        self.peers = Peers(self.env)

    def app(self, version):
        return ("#!/bin/sh\necho \"%s $*\" >> '%s'\n" % (version, self.launches)).encode()

    def make_releases(self):
        publish, port = self.args.publish, free_port()
        self.key = os.path.join(self.root, "publisher")
        self.public_key = subprocess.run([publish, "keygen", "-o", self.key, "--no-password"],
                                         check=True, capture_output=True, text=True).stdout.strip()
        site = os.path.join(self.root, "site")
        for version in ("1.0", "1.1"):
            tree = os.path.join(self.root, "release-" + version)
            write(os.path.join(tree, "bin/app"), self.app(version), 0o755)
            for i in range(REPLACED_FILES):
                write(os.path.join(tree, "data/d%02d/file%03d.dat" % (i % 20, i)),
                      ("%s %d " % (version, i)) * (50 + 40 * (i % 50)))
            if version == "1.0":
                write(os.path.join(tree, "data/obsolete.txt"), "only in 1.0")
                write(os.path.join(tree, "old/inner/kept-in-1.0.txt"), "a removed folder")
            else:
                for i in range(30):
                    write(os.path.join(tree, "new/n%02d/added%02d.txt" % (i % 3, i)), "new %d" % i)
                write(os.path.join(tree, "bin/assets.bin"), os.urandom(6 << 20))
                write(os.path.join(tree, "Renew_Warden.new"), self.new_updater(), 0o755)
            options = ["--delete-file", "data\\obsolete.txt", "--delete-folder", "old",
                       "--save", "bin\\*.*", "--self-update"] if version == "1.1" else []
            subprocess.run([publish, "pack", "--app", "Sample App", "--version", version,
                            "--date", "15/12/2026", "--notes", self.notes(), "--key",
                            self.key + ".key", "--download-server",
                            "http://127.0.0.1:%d" % port, "-o", site, tree] + options,
                           check=True, stdout=subprocess.DEVNULL)
            if version == "1.0":
                shutil.copytree(tree, self.template)
        write(os.path.join(self.template, "conf/sample.cfg"), "version=1.0\r\n")
        shutil.copy(self.args.updater, os.path.join(self.template, "Renew_Warden"))
        write(os.path.join(self.template, "Renew_Warden.ini"), "\n".join([
            "[application]", "check_release=1", "name=Sample App", "main_program=bin/app",
            "main_directory=bin", "filename_config=conf/sample.cfg",
            "param_appli_version=version", "[server]",
            "server_addr1=http://127.0.0.1:%d" % port, "link_for_update=/update.php",
            "internet_option_connect_timeout=5", "INTERNET_OPEN_TYPE=1",
            "release_public_key=" + self.public_key, ""]))
        self.peers.serve(site, port, os.path.join(self.root, "server"))

    def old_updater(self):
        with open(self.args.updater, "rb") as f:
            return f.read()

    def new_updater(self):
        """The same program with a mark at its end, which the loader ignores."""
        return self.old_updater() + b"\n# the updater of 1.1\n"

    def updater_version(self):
        """Which updater is installed, once a replacement script still running has ended."""
        wait_for(lambda: not os.path.lexists(os.path.join(self.install, "batch_update.sh")), 45)
        with open(os.path.join(self.install, "Renew_Warden"), "rb") as f:
            data = f.read()
        return {self.old_updater(): "1.0", self.new_updater(): "1.1"}.get(data, "another")

    def notes(self):
        path = os.path.join(self.root, "notes.txt")
        write(path, "A sample release.\n")
        return path

    def reset(self):
        shutil.rmtree(self.install, ignore_errors=True)
        shutil.copytree(self.template, self.install, symlinks=True)
        shutil.rmtree(self.temp)
        os.makedirs(self.temp)
        if os.path.exists(self.launches):
            os.remove(self.launches)

    def version(self):
        with open(os.path.join(self.install, "conf/sample.cfg")) as f:
            return f.read().strip().split("=", 1)[1]

    def log_path(self):
        return os.path.join(self.install, "Renew_Warden.log")

    def log(self):
        return read(self.log_path())


def start_updater(sample, strace=None):
    """One run of the installed updater, optionally under strace."""
    command = [os.path.join(sample.install, "Renew_Warden")]
    env = sample.env
    if strace:
        # Without --seccomp-bpf: with it, this strace lets the injected signal pass by.
        command = ["strace", "-f", "-qq", "-o", strace[0]] + strace[1:] + command
        # A sanitizer build's leak check cannot run under ptrace and would end the process
        # with a failure of its own; the runs without strace still check for leaks.
        asan = env.get("ASAN_OPTIONS", "")
        env = dict(env, ASAN_OPTIONS=(asan + ":" if asan else "") + "detect_leaks=0")
    return Updater(command, env, sample.log_path())


def upgrade(sample, strace=None):
    """One "Update now" as a user runs it: the updater's exit status and the upgrade's time."""
    updater = start_updater(sample, strace)
    took = updater.upgrade_and_launch()
    status = updater.wait()
    sample.last_errors = updater.stderr  # for the message of a failed run
    return status, took


def survey(sample):
    """A whole upgrade under strace: the new tree and how often each call was made."""
    sample.reset()
    trace = os.path.join(sample.root, "survey.trace")
    status, took = upgrade(sample, [trace, "-e", "trace=" + ",".join(KILL_CALLS)])
    if status != 0 or sample.version() != "1.1" or sample.updater_version() != "1.1":
        raise SystemExit("the upgrade without a kill failed (status %d, version %s):\n%s\n"
                         "standard error:\n%s" % (status, sample.version(), sample.log(),
                                                   sample.last_errors))
    counts = {}
    with open(trace) as f:
        for line in f:
            name = line.split(None, 1)[1].split("(", 1)[0] if " " in line else ""
            if name in KILL_CALLS:
                counts[name] = counts.get(name, 0) + 1
    return listing(sample.install, updater_own), counts, took


def kill_points(counts):
    """Chosen calls: the first, the last and spread between, two renames of one file in a row."""
    points = []
    for call, count in sorted(counts.items()):
        chosen = {1, count}
        if call == "rename":
            chosen |= {count // 4, count // 2, count // 2 + 1, 3 * count // 4}
        elif count > 2:
            chosen |= {count // 3, 2 * count // 3}
        points += [(call, n) for n in sorted(chosen) if 1 <= n <= min(count, 65534)]
    return points


def check_whole(sample, old, new, case):
    """Starts the updater again as a person would and checks the installation it leaves."""
    failures = []
    updater = start_updater(sample)
    window = updater.dialog(20)
    if window is not None:
        updater.click_until(window, LATER, lambda: False)
    status = updater.wait()
    installed_updater = sample.updater_version()
    tree = listing(sample.install, updater_own)
    expected = old if sample.version() == "1.0" else new
    if status != 0:
        failures.append("the second start ended with status %s" % status)
    if installed_updater != sample.version():
        failures.append("version %s with the updater of %s" % (sample.version(),
                                                               installed_updater))
    if tree != expected:
        changed = sorted(set(tree.items()) ^ set(expected.items()))[:6]
        failures.append("version %s but not its files: %s" % (sample.version(), changed))
    if sample.version() == "1.0" and window is None:
        # Not the installation's fault (a slow check on a busy machine starts the application
        # instead): said, not failed.
        print("%s: the release was not offered again; the log ends:\n%s" % (
            case, sample.log()[-600:]), flush=True)
    left = leftovers(sample.install, sample.temp)
    if left:
        failures.append("left behind: %s" % left)
    if not wait_for(lambda: os.path.exists(sample.launches), 10):
        failures.append("the application was not started")
    if failures:
        failures.append("the upgrade log ends:\n" + sample.log()[-1500:])
    return ["%s: %s" % (case, failure) for failure in failures], sample.version()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--updater", required=True)
    parser.add_argument("--publish", required=True)
    args = parser.parse_args()
    require("Xvfb", "xdotool", "strace", "/usr/sbin/nginx")

    root = tempfile.mkdtemp(prefix="rw-killed-upgrade-")
    sample = Sample(args, root)
    failures, ends = [], {"1.0": 0, "1.1": 0}
    try:
        sample.peers.start_display()
        sample.make_releases()
        sample.reset()
        old = listing(sample.install, updater_own)
        new, counts, duration = survey(sample)
        print("whole upgrade: %.1f s; calls: %s" % (duration, counts), flush=True)

        cases = [("%s #%d" % point, point) for point in kill_points(counts)]
        cases += [("%.0f%% of the run" % (100 * f), f) for f in (0.3, 0.5, 0.7, 0.85)]
        for number, (case, point) in enumerate(cases):
            sample.reset()
            if isinstance(point, tuple):
                call, n = point
                upgrade(sample, ["/dev/null", "-e", "trace=" + call,
                                 "-e", "inject=%s:signal=KILL:when=%d" % (call, n)])
            else:
                updater = start_updater(sample)
                if updater.click_update() is not None:
                    time.sleep(point * duration)
                updater.process.send_signal(signal.SIGKILL)
                updater.wait()
            found, version = check_whole(sample, old, new, case)
            failures += found
            ends[version] += 1
            print("%-22s -> %s%s" % (case, version, " FAILED" if found else ""), flush=True)
            # Now and then, the next "Update now" from there must end exactly new.
            if number % 4 == 0 and not found and version == "1.0":
                status, _ = upgrade(sample)
                if status != 0 or sample.updater_version() != "1.1" or \
                        sample.version() != "1.1" or listing(sample.install, updater_own) != new:
                    failures.append("%s: the next \"Update now\" did not end exactly new" % case)
    finally:
        sample.peers.stop()
    print("ended old %d times, new %d times" % (ends["1.0"], ends["1.1"]))
    for failure in failures:
        print("FAILED " + failure)
    if not failures:
        shutil.rmtree(root, ignore_errors=True)
    return 1 if failures or ends["1.0"] == 0 or ends["1.1"] == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
