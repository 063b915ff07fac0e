#!/usr/bin/env python3
"""Holds a test peer on a leash for a test that cannot end it itself.

A Windows test under Wine can start a Linux program but gets no handle to wait for it or to
end it. So the test starts this script instead:

    peer_leash.py FOLDER LIFETIME COMMAND...

It starts COMMAND with its standard output in FOLDER/stdout and its standard error in
FOLDER/stderr, listens on a loopback port of its own choice and writes that port to
FOLDER/leash (whole, by rename). The test connects to that port and keeps the connection
open while it needs the peer. Once the connection closes (the test let go, or ended without
doing so), once no one has connected within 30 seconds, or after LIFETIME seconds at most,
the peer is ended (SIGTERM, then SIGKILL) and so is the leash. A peer that ends by itself
ends the leash too, which the test sees as its connection closing.
"""
import os
import socket
import subprocess
import sys
import time

CONNECT_PATIENCE = 30


def main():
    folder, lifetime, command = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    with open(os.path.join(folder, "stdout"), "wb") as out, \
            open(os.path.join(folder, "stderr"), "wb") as err:
        peer = subprocess.Popen(command, stdout=out, stderr=err, stdin=subprocess.DEVNULL)
    try:
        with open(os.path.join(folder, "leash.tmp"), "w") as port_file:
            port_file.write(str(listener.getsockname()[1]))
        os.rename(os.path.join(folder, "leash.tmp"), os.path.join(folder, "leash"))
        listener.settimeout(CONNECT_PATIENCE)
        try:
            holder, _ = listener.accept()
        except socket.timeout:
            return
        # Nothing is ever sent on the leash: a read ends when the test closes it.
        holder.settimeout(0.2)
        deadline = time.monotonic() + lifetime
        while peer.poll() is None and time.monotonic() < deadline:
            try:
                if not holder.recv(1):
                    break
            except socket.timeout:
                continue
            except OSError:
                break
    finally:
        peer.terminate()
        try:
            peer.wait(2)
        except subprocess.TimeoutExpired:
            peer.kill()
            peer.wait()


if __name__ == "__main__":
    main()
