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
import hashlib
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

# The calls that change the installation, and the flushes that make the changes durable.
KILL_CALLS = ["rename", "unlink", "mkdir", "rmdir", "fsync", "fdatasync", "syncfs"]
# Left out of the trees compared: the updater's own files, and the configuration file whose
# version the test reads itself (the updater gives it a section of its own at every start).
# The backups are made before the transaction begins, so a rolled-back upgrade keeps its own.
UPDATER_OWN = {"Renew_Warden", "Renew_Warden.ini", "Renew_Warden.log", ".renew-warden.lock",
               "conf/sample.cfg", ".renew-warden-backups"}
LEFTOVERS = [".renew-warden-staging", "actionlist.ini", "batch_update.sh", "Renew_Warden.new",
             ".renew-warden-replace"]
REPLACED_FILES = 400


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, seconds):
    """True once predicate() holds; False when `seconds` pass first."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def write(path, data, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())
    os.chmod(path, mode)


def listing(root):
    """Every path below root but the updater's own files: a file's hash and mode, a folder."""
    tree = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            if relative in UPDATER_OWN or relative.split(os.sep)[0] in UPDATER_OWN:
                continue
            if os.path.isdir(path) and not os.path.islink(path):
                tree[relative + "/"] = "folder"
            else:
                with open(path, "rb") as f:
                    tree[relative] = hashlib.sha256(f.read()).hexdigest()[:16] + " %o" % (
                        os.lstat(path).st_mode & 0o777)
    return tree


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
        self.processes = []
        os.makedirs(self.temp)
        self.env = dict(os.environ, TMPDIR=self.temp, XDG_DATA_HOME=os.path.join(root, "share"))
        self.env.pop("QT_QPA_PLATFORM", None)

    def start_display(self):
        read, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                 "800x600x24", "-nolisten", "tcp"], pass_fds=[write_end],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.processes.append(xvfb)
        with os.fdopen(read) as f:
            self.env["DISPLAY"] = ":" + f.readline().strip()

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
        self.start_server(site, port)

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

    def start_server(self, site, port):
        server = os.path.join(self.root, "server")
        os.makedirs(os.path.join(server, "logs"))
        with open(os.path.join(site, "nginx.conf.example")) as f:
            # The example names the server's folder; here the site is served where pack wrote it.
            site_conf = (f.read().replace("listen 80;", "listen 127.0.0.1:%d;" % port)
                         .replace('root "/var/www/site";', 'root "%s";' % site))
        write(os.path.join(server, "site.conf"), site_conf)
        user = "user root;\n" if os.getuid() == 0 else ""
        write(os.path.join(server, "nginx.conf"), user + (
            "daemon off; worker_processes 1; pid %s/nginx.pid; error_log %s/logs/error.log;\n"
            "events { worker_connections 64; }\n"
            "http { access_log off; limit_rate 8m; include %s/site.conf; }\n") % (
                server, server, server))
        self.processes.append(subprocess.Popen(
            ["/usr/sbin/nginx", "-p", server, "-c", os.path.join(server, "nginx.conf")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        if not wait_for(lambda: self.port_open(port), 10):
            raise SystemExit("nginx did not start")

    @staticmethod
    def port_open(port):
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", port)) == 0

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

    def log(self):
        try:
            with open(os.path.join(self.install, "Renew_Warden.log"), errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def stop(self):
        # SIGTERM, so nginx's master ends its worker too.
        for process in reversed(self.processes):
            process.terminate()
            process.wait()


class Updater:
    """One run of the installed updater, optionally under strace, driven by clicks."""

    def __init__(self, sample, strace=None):
        command = [os.path.join(sample.install, "Renew_Warden")]
        if strace:
            # Without --seccomp-bpf: with it, this strace lets the injected signal pass by.
            command = ["strace", "-f", "-qq", "-o", strace[0]] + strace[1:] + command
        self.sample = sample
        self.process = subprocess.Popen(command, env=sample.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)

    def dialog(self, seconds=30):
        """The dialog's window id, or None when the process ended (or it never showed)."""
        found = []

        def shown():
            result = subprocess.run(["xdotool", "search", "--name", "^Release available$"],
                                    env=self.sample.env, capture_output=True, text=True)
            found[:] = result.stdout.split()
            return bool(found) or self.process.poll() is not None
        wait_for(shown, seconds)
        return found[0] if found and self.process.poll() is None else None

    def click(self, window, x, y):
        subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1"],
                       env=self.sample.env, check=False)

    def wait(self, seconds=120):
        try:
            return self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("the updater did not end; its log ends:\n" +
                                 self.sample.log()[-1500:])

    def click_until(self, window, x, y, taken):
        """Clicks until taken() holds or the process ends: a dialog that has just been mapped
        may not take a click yet, on a busy machine. Bounded."""
        for _ in range(15):
            self.click(window, x, y)
            if wait_for(lambda: taken() or self.process.poll() is not None, 2):
                return

    def upgrade_started(self):
        result = subprocess.run(["xdotool", "search", "--name", "Download in progress"],
                                env=self.sample.env, capture_output=True, text=True)
        return bool(result.stdout.strip()) or "Done successfuly" in self.sample.log()

    def click_update(self):
        """Clicks "Update now" once the dialog shows; the dialog, or None when none showed."""
        window = self.dialog()
        if window is not None:
            self.click_until(window, 68, 360, self.upgrade_started)
        return window

    def upgrade_and_launch(self):
        """Clicks "Update now", waits for the end of the upgrade, clicks "Launch Application";
        the seconds from the click to the end."""
        window = self.click_update()
        clicked = time.monotonic()
        if window is None:
            return 0.0
        done = wait_for(lambda: "Done successfuly" in self.sample.log() or
                        self.process.poll() is not None, 120)
        took = time.monotonic() - clicked
        if done:
            self.click_until(window, 256, 360, lambda: False)  # "Launch Application"
        return took


def upgrade(sample, strace=None):
    """One "Update now" as a user runs it: the updater's exit status and the upgrade's time."""
    updater = Updater(sample, strace)
    took = updater.upgrade_and_launch()
    return updater.wait(), took


def survey(sample):
    """A whole upgrade under strace: the new tree and how often each call was made."""
    sample.reset()
    trace = os.path.join(sample.root, "survey.trace")
    status, took = upgrade(sample, [trace, "-e", "trace=" + ",".join(KILL_CALLS)])
    if status != 0 or sample.version() != "1.1" or sample.updater_version() != "1.1":
        raise SystemExit("the upgrade without a kill failed:\n" + sample.log())
    counts = {}
    with open(trace) as f:
        for line in f:
            name = line.split(None, 1)[1].split("(", 1)[0] if " " in line else ""
            if name in KILL_CALLS:
                counts[name] = counts.get(name, 0) + 1
    return listing(sample.install), counts, took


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
    updater = Updater(sample)
    window = updater.dialog(20)
    if window is not None:
        updater.click_until(window, 458, 360, lambda: False)  # "Later..."
    status = updater.wait()
    installed_updater = sample.updater_version()
    tree = listing(sample.install)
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
    for tool in ("Xvfb", "xdotool", "strace", "/usr/sbin/nginx"):
        if not shutil.which(tool):
            raise SystemExit("missing " + tool)

    root = tempfile.mkdtemp(prefix="rw-killed-upgrade-")
    sample = Sample(args, root)
    failures, ends = [], {"1.0": 0, "1.1": 0}
    try:
        sample.start_display()
        sample.make_releases()
        sample.reset()
        old = listing(sample.install)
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
                updater = Updater(sample)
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
                        sample.version() != "1.1" or listing(sample.install) != new:
                    failures.append("%s: the next \"Update now\" did not end exactly new" % case)
    finally:
        sample.stop()
    print("ended old %d times, new %d times" % (ends["1.0"], ends["1.1"]))
    for failure in failures:
        print("FAILED " + failure)
    if not failures:
        shutil.rmtree(root, ignore_errors=True)
    return 1 if failures or ends["1.0"] == 0 or ends["1.1"] == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
