#!/usr/bin/env python3
"""Renew_Warden.exe under Wine on a virtual display, end to end.

nginx on a loopback port serves requests 1-4 and two release archives (made with zip, signed
with minisign, as the publisher's tool signs them); the test clicks the real dialog's buttons
with a helper that runs under Wine too. "Update now" must end in "Done successfuly" with the
installation holding the release, its version written and the staging folder gone once the
dialog closes, and "Launch Application" must start the new program. A tampered archive must
end the upgrade at the download and leave the installation as it was. A release whose first
launch, watched by the updater, ends with status 3 is offered for return at the next start in
a message box, whose "Yes" and "No" the helper clicks too.

Usage: upgrade_end_to_end.py --updater EXE --clicker EXE --recorder EXE [--only NAME]
"""
import argparse
import hashlib
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

APP = "Sample"
RELEASE = "2.0"
DESCRIPTION = (r"{\rtf1\ansi{\fonttbl{\f0 Arial;}}{\colortbl;\red200\green0\blue0;}"
               r"\b What is new\b0\par \i faster\i0 , \ul safer\ulnone , {\cf1 red}\par}")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, test, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if test():
            return
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


def write(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data if isinstance(data, bytes) else data.encode())


def sign(secret_key, path, trusted_comment):
    subprocess.run(["minisign", "-S", "-s", str(secret_key), "-t", trusted_comment, "-m",
                    str(path)], check=True, stdout=subprocess.DEVNULL)


class Peers:
    """Xvfb and nginx, ended when the test ends."""

    def __init__(self, root, www):
        self.processes = []
        read, write_end = os.pipe()
        self.processes.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp"], pass_fds=[write_end], stderr=subprocess.DEVNULL))
        os.close(write_end)
        with os.fdopen(read) as display:
            self.display = ":" + display.readline().strip()
        try:
            self.start_nginx(root, www)
        except BaseException:
            self.close()
            raise

    def start_nginx(self, root, www):
        self.port = free_port()
        (root / "logs").mkdir(parents=True)
        (root / "nginx.conf").write_text(f"""daemon off; master_process off; worker_processes 1;
pid nginx.pid; error_log logs/error.log;
events {{ worker_connections 64; }}
http {{
  access_log logs/access.log;
  client_body_temp_path tmp; proxy_temp_path tmp; fastcgi_temp_path tmp;
  uwsgi_temp_path tmp; scgi_temp_path tmp;
  default_type application/octet-stream;
  server {{
    listen 127.0.0.1:{self.port};
    root {www};
    location = /update.php {{ root {www}/replies; try_files /$arg_request/$arg_appli_name =404; }}
  }}
}}
""")
        self.processes.append(subprocess.Popen(
            ["/usr/sbin/nginx", "-p", f"{root}/", "-c", f"{root}/nginx.conf"]))

        def listening():
            with socket.socket() as s:
                return s.connect_ex(("127.0.0.1", self.port)) == 0
        wait_for("nginx", listening, 10)

    def close(self):
        for process in reversed(self.processes):
            process.terminate()
            process.wait()


class Scenario:
    def __init__(self, args, root):
        self.args = args
        self.root = root
        self.install = root / "install"
        self.www = root / "www"
        self.record = root / "record.txt"
        self.updater = None
        subprocess.run(["minisign", "-G", "-W", "-f", "-p", str(root / "pub.key"), "-s",
                        str(root / "sec.key")], check=True, stdout=subprocess.DEVNULL)
        self.public_key = (root / "pub.key").read_text().splitlines()[1]
        self.peers = Peers(root / "server", self.www)
        self.env = dict(os.environ, DISPLAY=self.peers.display, RW_RECORD_FILE=self.wine_path(
            self.record))

    @staticmethod
    def wine_path(path):
        return "Z:" + str(path).replace("/", "\\")

    def make_installation(self):
        self.install.mkdir(parents=True)
        shutil.copy(self.args.updater, self.install / "Renew_Warden.exe")
        write(self.install / "bin/app.exe", pathlib.Path(self.args.recorder).read_bytes())
        write(self.install / "lib/core.dll", "core 1.0")
        write(self.install / "data/old.dat", "obsolete")
        write(self.install / "plugins_old/x.dll", "old plugin")
        write(self.install / "app.cfg", "[RenewWarden]\r\nversion=1.0\r\n")
        url = f"http://127.0.0.1:{self.peers.port}"
        write(self.install / "Renew_Warden.ini",
              "[application]\r\ncheck_release=1\r\nname=Sample\r\nmain_program=bin\\app.exe\r\n"
              "main_directory=bin\r\nprogram_parameters=--new\r\nprocess_priority=2\r\n"
              "filename_config=app.cfg\r\nparam_appli_version=version\r\n"
              f"[server]\r\nserver_addr1={url}\r\nlink_for_update=/update.php\r\n"
              "internet_option_connect_timeout=5\r\nINTERNET_OPEN_TYPE=1\r\n"
              f"release_public_key={self.public_key}\r\n")

    def publish(self, tamper=False):
        stage = self.root / "stage"
        write(stage / "one/bin/app.exe",
              pathlib.Path(self.args.recorder).read_bytes() + b"\0" * 16)
        write(stage / "one/lib/core.dll", "core 2.0")
        write(stage / "two/lib/new.dll", "new in 2.0")
        write(stage / "two/docs/readme.txt", "read me")
        releases = self.www / "releases" / RELEASE
        releases.mkdir(parents=True)
        digests = ""
        for number, part in enumerate(["one", "two"], 1):
            archive = releases / f"{part}.zip"
            subprocess.run(["zip", "-q", "-r", str(archive), "."], cwd=stage / part, check=True)
            sign(self.root / "sec.key", archive,
                 f"timestamp:1\tfile:{part}.zip\tapp:{APP}\tversion:{RELEASE}\thashed")
            data = archive.read_bytes()
            digests += (f"filesize{number}={len(data)}\n"
                        f"filehash{number}={hashlib.sha256(data).hexdigest()}\n")
        if tamper:
            # The same size, one byte changed: only the hash and the signature can tell.
            data = bytearray((releases / "two.zip").read_bytes())
            data[len(data) // 2] ^= 0xFF
            (releases / "two.zip").write_bytes(bytes(data))
        url = f"http://127.0.0.1:{self.peers.port}"
        write(self.www / "replies/1" / APP, f"{RELEASE};15/12/2026")
        write(self.www / "replies/2" / APP, DESCRIPTION)
        write(self.www / "replies/3" / APP,
              f"[release]\ndownload_server_adr1={url}\nfiledir=/releases/{RELEASE}\n"
              f"filename1=one.zip\nfilename2=two.zip\n{digests}"
              "[save_action]\npath1=lib\\*.*\n"
              "[files_to_delete]\nfile1=data\\old.dat\n"
              "[folders_to_delete]\ndir1=plugins_*\n")
        sign(self.root / "sec.key", self.www / "replies/3" / APP,
             f"timestamp:1\tapp:{APP}\tversion:{RELEASE}\tactionlist")
        (self.www / "replies/4").mkdir()
        (self.www / "replies/3" / f"{APP}.minisig").rename(self.www / "replies/4" / APP)

    def click(self, title, caption, seconds=60):
        """Clicks the button; the window's static texts (a message box's question)."""
        return subprocess.run(["wine", self.args.clicker, title, caption, str(seconds)],
                              env=self.env, check=True, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True).stdout

    def log(self):
        path = self.install / "Renew_Warden.log"
        return path.read_text(errors="replace") if path.exists() else ""

    def start_updater(self, **environment):
        """The updater started as a user starts it; `environment` is added to what the
        application it starts gets."""
        self.updater = subprocess.Popen(["wine", str(self.install / "Renew_Warden.exe")],
                                        env=dict(self.env, **environment),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self.updater

    def start_on_its_own(self, answer=None):
        """A start that needs no click but, when `answer` is given, that answer to a message
        box: the updater must end by itself and the application start. The box's texts."""
        self.record.unlink(missing_ok=True)
        updater = self.start_updater()
        asked = self.click("Renew_Warden", answer) if answer else ""
        wait_for("the updater's end without a dialog", lambda: updater.poll() is not None, 60)
        wait_for("the application's start", self.record.exists, 30)
        return asked

    def report(self):
        """What a failure leaves to read: the upgrade log and a picture of the display."""
        print("-- Renew_Warden.log:\n" + self.log(), flush=True)
        staging = self.install / ".renew-warden-staging"
        if staging.exists():
            print("-- left in the staging folder:", [str(p.relative_to(staging))
                                                     for p in staging.rglob("*")])
        picture = pathlib.Path.cwd() / "upgrade_end_to_end-failure.png"
        subprocess.run(["import", "-display", self.peers.display, "-window", "root",
                        str(picture)], stderr=subprocess.DEVNULL)
        print(f"-- the display: {picture}")

    def close(self):
        if self.updater is not None and self.updater.poll() is None:
            self.updater.kill()
            self.updater.wait()
        self.peers.close()


def tree(root, skip=("Renew_Warden.exe", "Renew_Warden.ini", "Renew_Warden.log",
                     ".renew-warden.lock", ".renew-warden.rollout")):
    files = {}
    for path in sorted(root.rglob("*")):
        relative = path.relative_to(root).as_posix()
        if path.is_file() and relative not in skip:
            data = path.read_bytes()
            files[relative] = data if len(data) <= 64 else hashlib.sha256(data).hexdigest()
    return files


def update_now_installs_and_launches(args, root):
    scenario = Scenario(args, root)
    try:
        scenario.make_installation()
        scenario.publish()
        updater = scenario.start_updater()
        scenario.click("Release available", "Update now")
        wait_for("Done successfuly", lambda: "Done successfuly" in scenario.log(), 120)
        expected_app = pathlib.Path(args.recorder).read_bytes() + b"\0" * 16
        files = tree(scenario.install)
        assert files.get("lib/core.dll") == b"core 2.0", files
        assert files.get("lib/new.dll") == b"new in 2.0", files
        assert files.get("docs/readme.txt") == b"read me", files
        assert files.get("bin/app.exe") == hashlib.sha256(expected_app).hexdigest()
        assert "data/old.dat" not in files, files
        assert not (scenario.install / "plugins_old").exists()
        assert b"version=2.0" in (scenario.install / "app.cfg").read_bytes()
        scenario.click("Release available", "Launch Application")
        wait_for("the new program", lambda: scenario.record.exists() and
                 "arg=--new" in scenario.record.read_text(), 30)
        wait_for("the updater's end", lambda: updater.poll() is not None, 30)
        assert not (scenario.install / ".renew-warden-staging").exists()
        assert not (scenario.install / "actionlist.ini").exists()
    except BaseException:
        scenario.report()
        raise
    finally:
        scenario.close()


def update_now_with_consent_installs(args, root):
    """A file the list removes is read-only: the check finds the installation unchangeable, and
    "Update now" downloads as the user, then installs in a second instance started with the
    "runas" verb (which Wine grants without a prompt)."""
    scenario = Scenario(args, root)
    try:
        scenario.make_installation()
        (scenario.install / "data/old.dat").chmod(0o444)
        scenario.publish()
        updater = scenario.start_updater()
        scenario.click("Release available", "Update now")
        wait_for("Done successfuly", lambda: "Done successfuly" in scenario.log(), 120)
        wait_for("the user's instance learning the end", lambda: "administrator's consent"
                 in scenario.log(), 30)
        assert "Not installed by the instance" not in scenario.log(), scenario.log()
        files = tree(scenario.install)
        assert files.get("lib/core.dll") == b"core 2.0", files
        assert files.get("lib/new.dll") == b"new in 2.0", files
        assert files.get("docs/readme.txt") == b"read me", files
        # A read-only file is never removed, by either instance.
        assert files.get("data/old.dat") == b"obsolete", files
        assert not (scenario.install / "plugins_old").exists()
        assert b"version=2.0" in (scenario.install / "app.cfg").read_bytes()
        scenario.click("Release available", "Launch Application")
        wait_for("the new program", lambda: scenario.record.exists() and
                 "arg=--new" in scenario.record.read_text(), 30)
        wait_for("the updater's end", lambda: updater.poll() is not None, 30)
        assert not (scenario.install / ".renew-warden-staging").exists()
    except BaseException:
        scenario.report()
        raise
    finally:
        scenario.close()


def tampered_archive_installs_nothing(args, root):
    scenario = Scenario(args, root)
    try:
        scenario.make_installation()
        before = tree(scenario.install)
        scenario.publish(tamper=True)
        updater = scenario.start_updater()
        scenario.click("Release available", "Update now")
        wait_for("the aborted upgrade",
                 lambda: "Upgrading of the current version aborted." in scenario.log(), 120)
        assert "Download release" in scenario.log()
        # "Later..." is enabled again; it starts the installed version and closes the dialog.
        scenario.click("Release available", "Later...")
        wait_for("the updater's end", lambda: updater.poll() is not None, 30)
        assert tree(scenario.install) == before, tree(scenario.install)
        assert not (scenario.install / ".renew-warden-staging").exists()
    except BaseException:
        scenario.report()
        raise
    finally:
        scenario.close()


def restore_previous_from_a_shell(args, root):
    scenario = Scenario(args, root)
    try:
        scenario.make_installation()
        before = installed(scenario.install)
        scenario.publish()
        updater = scenario.start_updater()
        scenario.click("Release available", "Update now")
        wait_for("Done successfuly", lambda: "Done successfuly" in scenario.log(), 120)
        scenario.click("Release available", "Launch Application")
        wait_for("the updater's end", lambda: updater.poll() is not None, 60)
        assert "Previous version kept to return to: " in scenario.log(), scenario.log()
        assert installed(scenario.install) != before
        restore = ["wine", str(scenario.install / "Renew_Warden.exe"), "--restore-previous"]
        done = subprocess.run(restore, env=scenario.env, capture_output=True, text=True,
                              timeout=120)
        assert done.returncode == 0, done
        assert "Sample is back at version 1.0" in done.stdout, done
        assert installed(scenario.install) == before, installed(scenario.install)
        again = subprocess.run(restore, env=scenario.env, capture_output=True, text=True,
                               timeout=120)
        assert again.returncode == 1, again
        assert "There is no previous version to return to" in again.stderr, again
    except BaseException:
        scenario.report()
        raise
    finally:
        scenario.close()


def upgrade_to_a_release_that_does_not_start(scenario):
    """1.0 upgraded to 2.0 through the dialog; the first launch of 2.0, which the updater
    watches, ends with status 3 at once."""
    updater = scenario.start_updater(RW_EXIT_STATUS="3")
    scenario.click("Release available", "Update now")
    wait_for("Done successfuly", lambda: "Done successfuly" in scenario.log(), 120)
    scenario.click("Release available", "Launch Application")
    wait_for("the updater's end", lambda: updater.poll() is not None, 60)
    assert "Sample 2.0 ended with status 3" in scenario.log(), scenario.log()
    assert (scenario.install / ".renew-warden-failed-start").read_text() == "2.0\n"


def failed_start_answered(answer):
    """The next start asks in a message box; "Yes" returns to exactly 1.0, "No" keeps 2.0.
    Either way the start goes on to the application and later starts never ask again, nor
    offer 2.0 again."""
    def test(args, root):
        scenario = Scenario(args, root)
        try:
            scenario.make_installation()
            before = installed(scenario.install)
            scenario.publish()
            upgrade_to_a_release_that_does_not_start(scenario)
            expected = before if answer == "Yes" else installed(scenario.install)
            asked = scenario.start_on_its_own(answer)
            assert "Sample 2.0 did not start. Return to 1.0?" in asked.splitlines(), asked
            assert installed(scenario.install) == expected, installed(scenario.install)
            assert not (scenario.install / ".renew-warden-failed-start").exists()
            if answer == "Yes":
                assert not (scenario.install / ".renew-warden-previous").exists()
            scenario.start_on_its_own()
            assert installed(scenario.install) == expected, installed(scenario.install)
        except BaseException:
            scenario.report()
            raise
        finally:
            scenario.close()
    test.__name__ = f"failed_start_answered_{answer.lower()}"
    return test


def installed(root):
    """The application's files with their bytes, without the updater's own."""
    return {name: data for name, data in tree(root).items()
            if not name.startswith(".renew-warden")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--updater", required=True)
    parser.add_argument("--clicker", required=True)
    parser.add_argument("--recorder", required=True)
    parser.add_argument("--only", help="runs only the scenarios whose name holds this")
    args = parser.parse_args()
    # Ended from outside, it still stops what it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    for test in (update_now_installs_and_launches, update_now_with_consent_installs,
                 tampered_archive_installs_nothing,
                 restore_previous_from_a_shell, failed_start_answered("Yes"),
                 failed_start_answered("No")):
        if args.only and args.only not in test.__name__:
            continue
        with tempfile.TemporaryDirectory() as root:
            print(f"== {test.__name__}", flush=True)
            test(args, pathlib.Path(root))
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
