# updater_e2e: what the end-to-end tests of the built updater share: a virtual display, a site
# made by rw-publish served by nginx on a loopback port, trees compared by content and mode, and
# the real "Release available" dialog clicked with xdotool.
import hashlib
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time

# Where the dialog's buttons are, in the window's own coordinates.
UPDATE_NOW = (68, 360)
LAUNCH_APPLICATION = (256, 360)
LATER = (458, 360)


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


def read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def listing(root, left_out=lambda relative: False):
    """Every path below root but those left out: a file's hash and mode, a folder, a link."""
    tree = {}
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not left_out(os.path.relpath(os.path.join(folder, d), root))]
        for name in dirs + files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            if left_out(relative):
                continue
            if os.path.islink(path):
                tree[relative] = "-> " + os.readlink(path)
            elif os.path.isdir(path):
                tree[relative + "/"] = "folder"
            else:
                with open(path, "rb") as f:
                    tree[relative] = hashlib.sha256(f.read()).hexdigest()[:16] + " %o" % (
                        os.lstat(path).st_mode & 0o777)
    return tree


def difference(found, expected, most=8):
    """The first paths where two listings differ, for a readable failure."""
    return sorted(set(found.items()) ^ set(expected.items()))[:most]


class Peers:
    """The processes a test starts (Xvfb, nginx), ended with it."""

    def __init__(self, env):
        self.env = env
        self.processes = []

    def start_display(self):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                 "800x600x24", "-nolisten", "tcp"], pass_fds=[write_end],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.processes.append(xvfb)
        with os.fdopen(read_end) as f:
            self.env["DISPLAY"] = ":" + f.readline().strip()

    def serve(self, site, port, folder):
        """nginx on 127.0.0.1:port serving the site with the configuration rw-publish wrote."""
        os.makedirs(os.path.join(folder, "logs"), exist_ok=True)
        with open(os.path.join(site, "nginx.conf.example")) as f:
            site_conf = f.read()
        site_conf = re.sub(r"listen [^;]*;", "listen 127.0.0.1:%d;" % port, site_conf, count=1)
        site_conf = re.sub(r"(?m)^(\s*)root [^;]*;", lambda m: '%sroot "%s";' % (
            m.group(1), os.path.abspath(site)), site_conf, count=1)
        write(os.path.join(folder, "site.conf"), site_conf)
        user = "user root;\n" if os.getuid() == 0 else ""
        write(os.path.join(folder, "nginx.conf"), user + (
            "daemon off; worker_processes 1; pid %s/nginx.pid; error_log %s/logs/error.log;\n"
            "events { worker_connections 64; }\n"
            "http { access_log off; limit_rate 8m; include %s/site.conf; }\n") % (
                folder, folder, folder))
        self.processes.append(subprocess.Popen(
            ["/usr/sbin/nginx", "-p", folder, "-c", os.path.join(folder, "nginx.conf")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        if not wait_for(lambda: port_open(port), 10):
            raise SystemExit("nginx did not start")

    def stop(self):
        # SIGTERM, so nginx's master ends its worker too.
        for process in reversed(self.processes):
            process.terminate()
            process.wait()


def port_open(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


def require(*tools):
    for tool in tools:
        if not shutil.which(tool):
            raise SystemExit("missing " + tool)


class Updater:
    """One run of an installed updater (or any command that starts it), driven by clicks."""

    def __init__(self, command, env, log_path):
        self.env, self.log_path = env, log_path
        # Standard error into a file: a pipe nobody reads could stall a talkative process.
        self.errors = tempfile.TemporaryFile()
        self.process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                                        stderr=self.errors)

    def log(self):
        return read(self.log_path)

    def dialog(self, seconds=30):
        """The dialog's window id, or None when the process ended (or it never showed)."""
        found = []

        def shown():
            result = subprocess.run(["xdotool", "search", "--name", "^Release available$"],
                                    env=self.env, capture_output=True, text=True)
            found[:] = result.stdout.split()
            return bool(found) or self.process.poll() is not None
        wait_for(shown, seconds)
        return found[0] if found and self.process.poll() is None else None

    def click(self, window, where):
        subprocess.run(["xdotool", "mousemove", "--window", window, str(where[0]), str(where[1]),
                        "click", "1"], env=self.env, check=False)

    def click_until(self, window, where, taken):
        """Clicks until taken() holds or the process ends: a dialog that has just been mapped
        may not take a click yet, on a busy machine. Bounded."""
        for _ in range(15):
            self.click(window, where)
            if wait_for(lambda: taken() or self.process.poll() is not None, 2):
                return

    def upgrade_started(self):
        result = subprocess.run(["xdotool", "search", "--name", "Download in progress"],
                                env=self.env, capture_output=True, text=True)
        return bool(result.stdout.strip()) or "Done successfuly" in self.log()

    def click_update(self):
        """Clicks "Update now" once the dialog shows; the dialog, or None when none showed."""
        window = self.dialog()
        if window is not None:
            self.click_until(window, UPDATE_NOW, self.upgrade_started)
        return window

    def upgrade_and_launch(self):
        """Clicks "Update now", waits for the end of the upgrade, clicks "Launch Application";
        the seconds from the click to the end."""
        window = self.click_update()
        clicked = time.monotonic()
        if window is None:
            return 0.0
        done = wait_for(lambda: "Done successfuly" in self.log() or
                        self.process.poll() is not None, 120)
        took = time.monotonic() - clicked
        if done:
            self.click_until(window, LAUNCH_APPLICATION, lambda: False)
        return took

    def wait(self, seconds=120):
        """The exit status, once the process has ended."""
        try:
            self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("the updater did not end; its log ends:\n" + self.log()[-1500:])
        self.errors.seek(0)
        self.stderr = self.errors.read().decode(errors="replace")
        self.errors.close()
        return self.process.returncode
