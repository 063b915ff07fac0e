#!/usr/bin/env python3
"""A withdrawn release under Wine, through Renew_Warden.exe's own windows.

The Linux rw-publish packs 1.0 and 2.0 of an application into a site that nginx serves on a
loopback port; two installations of 1.0 take 2.0 through the real dialog (clicked by a helper
that runs under Wine), one keeping 1.0 as its restore point, the other keeping none
(keep_previous=0). Then the publisher withdraws 2.0. At their next start both are offered 1.0,
and "Update now" brings back exactly 1.0: from the restore point, nothing downloaded, or by
downloading the full 1.0. Neither is offered 2.0 again, and an installation of 1.0 sees
nothing new.

Usage: withdrawal_wine.py --updater EXE --clicker EXE --recorder EXE --publish LINUX_TOOL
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

APP = "Sample"
CONFIG = "app.cfg"


def wine_path(path):
    return "Z:" + str(path).replace("/", "\\")


def updater_own(relative):
    top = relative.split("/", 1)[0]
    return top.startswith("Renew_Warden") or top.startswith(".renew-warden") or \
        top in (CONFIG, "actionlist.ini")


def contents(tree):
    return {path: entry.split(" ")[0] for path, entry in tree.items()}


class Site:
    """The publisher's side: release trees, the key, the site rw-publish writes and nginx."""

    def __init__(self, args, root):
        self.args, self.root = args, root
        self.site = root / "site"
        self.port = free_port()
        self.env = dict(os.environ, RW_RECORD_FILE=wine_path(root / "record.txt"))
        self.peers = Peers(self.env)
        self.key = root / "publisher"
        self.public_key = self.publish("keygen", "-o", str(self.key), "--no-password").strip()
        for version, files in (("1.0", {"lib/core.dll": "core 1.0", "data/old.dat": "only 1.0"}),
                               ("2.0", {"lib/core.dll": "core 2.0", "lib/new.dll": "new"})):
            # The recorder, made a file of its own for each version by bytes after its image.
            write(str(self.tree(version) / "bin/app.exe"),
                  pathlib.Path(args.recorder).read_bytes() + version.encode() * 8)
            for name, text in files.items():
                write(str(self.tree(version) / name), text)
        write(str(root / "notes.txt"), "What is new.\n")

    def tree(self, version):
        return self.root / ("release-" + version)

    def publish(self, *arguments):
        result = subprocess.run([self.args.publish] + list(arguments), capture_output=True,
                                text=True)
        assert result.returncode == 0, "rw-publish %s failed:\n%s" % (arguments[0], result.stderr)
        return result.stdout

    def pack(self, version):
        self.publish("pack", "--app", APP, "--version", version, "--date", "15/12/2026",
                     "--notes", str(self.root / "notes.txt"), "--key", str(self.key) + ".key",
                     "--download-server", "http://127.0.0.1:%d" % self.port,
                     str(self.tree(version)), "-o", str(self.site))

    def serve(self):
        self.peers.start_display()
        self.peers.serve(str(self.site), self.port, str(self.root / "server"))


class Installation:
    """An installation of `version` copied from its release tree, with the updater beside."""

    def __init__(self, site, name, version, keep_previous=1):
        self.site, self.args = site, site.args
        self.folder = site.root / name
        shutil.copytree(site.tree(version), self.folder)
        shutil.copy(self.args.updater, self.folder / "Renew_Warden.exe")
        write(str(self.folder / CONFIG), "[RenewWarden]\r\nversion=%s\r\n" % version)
        write(str(self.folder / "Renew_Warden.ini"), "\r\n".join([
            "[application]", "check_release=1", "name=" + APP, "main_program=bin\\app.exe",
            "main_directory=bin", "filename_config=" + CONFIG, "param_appli_version=version",
            "keep_previous=%d" % keep_previous,
            "[server]", "server_addr1=http://127.0.0.1:%d" % site.port,
            "link_for_update=/update.php", "internet_option_connect_timeout=5",
            "INTERNET_OPEN_TYPE=1", "release_public_key=" + site.public_key, ""]))
        self.updater = None

    def log(self):
        return read(str(self.folder / "Renew_Warden.log"))

    def version(self):
        return read(str(self.folder / CONFIG)).split("version=", 1)[1].strip()

    def holds(self, version):
        """Exactly the release's files and version; modes are not a Windows thing (Wine
        marks programs it writes executable)."""
        found = contents(listing(str(self.folder), updater_own))
        expected = contents(listing(str(self.site.tree(version))))
        assert found == expected, difference(found, expected)
        assert self.version() == version, self.version()

    def start(self):
        self.updater = subprocess.Popen(["wine", str(self.folder / "Renew_Warden.exe")],
                                        env=self.site.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)

    def click(self, caption):
        subprocess.run(["wine", self.args.clicker, "Release available", caption, "60"],
                       env=self.site.env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def update_now(self, ended):
        """Clicks "Update now" in the dialog of a new start, waits until `ended` is in the
        log, then clicks "Launch Application"; what this start logged."""
        before = len(self.log())
        self.start()
        self.click("Update now")
        assert wait_for(lambda: ended in self.log()[before:] or
                        "aborted" in self.log()[before:], 120), self.log()[before:]
        log = self.log()[before:]
        assert ended in log, log
        self.click("Launch Application")
        self.wait_for_end()
        return log

    def start_without_dialog(self):
        """A start that offers nothing: the updater ends by itself."""
        self.start()
        self.wait_for_end()

    def wait_for_end(self):
        assert wait_for(lambda: self.updater.poll() is not None, 60), "the updater did not end"

    def close(self):
        if self.updater is not None and self.updater.poll() is None:
            self.updater.kill()
            self.updater.wait()


def withdrawn_release(args, root):
    site = Site(args, root)
    installations = []
    try:
        site.pack("1.0")
        site.pack("2.0")
        site.serve()
        kept = Installation(site, "kept", "1.0")
        downloaded = Installation(site, "downloaded", "1.0", keep_previous=0)
        untouched = Installation(site, "untouched", "1.0")
        installations += [kept, downloaded, untouched]
        for installation in (kept, downloaded):
            installation.update_now("Done successfuly")
            installation.holds("2.0")
        assert (kept.folder / ".renew-warden-previous").is_dir()
        assert not (downloaded.folder / ".renew-warden-previous").exists()

        site.publish("withdraw", "--app", APP, "--version", "2.0", "--key",
                     str(site.key) + ".key", "-o", str(site.site))
        for installation, ended, downloads in (
                (kept, "Returned to 1.0 from the restore point", False),
                (downloaded, "Done successfuly", True)):
            log = installation.update_now(ended)
            assert "Version 2.0 was withdrawn by its publisher: going back to 1.0" in log, log
            assert ("Download release" in log) == downloads, log
            installation.holds("1.0")
            # 2.0 is not offered again, nor is 1.0 once more.
            installation.start_without_dialog()
            installation.holds("1.0")
        untouched.start_without_dialog()
        untouched.holds("1.0")
    except BaseException:
        for installation in installations:
            print("-- %s/Renew_Warden.log:\n%s" % (installation.folder.name,
                                                   installation.log()[-2000:]), flush=True)
        picture = pathlib.Path.cwd() / "withdrawal_wine-failure.png"
        subprocess.run(["import", "-display", site.env.get("DISPLAY", ""), "-window", "root",
                        str(picture)], stderr=subprocess.DEVNULL)
        print("-- the display: %s" % picture)
        raise
    finally:
        for installation in installations:
            installation.close()
        site.peers.stop()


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
        withdrawn_release(args, pathlib.Path(root))
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
