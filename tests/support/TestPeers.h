// Real servers for integration tests, each a child process on a loopback port of its own,
// ended when the object goes: nginx, tinyproxy and our fault server (fault_server.py). They
// are Linux programs on every build: a Windows test under Wine starts them on the Linux side
// (TestPeers_win32.cpp), and paths in their command lines and configurations are the ones
// they see (PeerPath).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "TestFiles.h"

// A loopback port that was free a moment ago (bound to port 0, then released).
int FreeLoopbackPort();

// A path as the peers, Linux programs, see it: the path itself on Linux, the Unix path of a
// Windows path under Wine.
std::string PeerPath(const std::filesystem::path& path);

// The full path of an installed Linux program, for ChildProcess; throws when there is none.
std::string FindProgram(const std::string& name);

// A child process, terminated (SIGTERM, then SIGKILL) and reaped at the end.
class ChildProcess {
  public:
    // Starts `argv` (a Linux program and its arguments); with `stdoutPipe` its standard output
    // can be read (StdoutFd on Linux, FirstStdoutLine everywhere). Throws when it cannot.
    explicit ChildProcess(const std::vector<std::string>& argv, bool stdoutPipe = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // The read end of the standard output's pipe; -1 without one, and always on Windows.
    int StdoutFd() const;
    // The first line of the standard output, without its end; empty when none came within
    // `patience`. Called once.
    std::string FirstStdoutLine(std::chrono::milliseconds patience);
    // Waits until the program has ended by itself; false when it still runs after `patience`.
    bool WaitForEnd(std::chrono::milliseconds patience);

  private:
    struct Running;
    std::unique_ptr<Running> running_;
};

// True once something accepts connections on the port; gives up after a few seconds.
bool WaitForPort(int port);

// Runs `work` in a child process whose host-name lookups go to a name server that never
// answers (its own mount of /etc/resolv.conf names a silent server on 127.0.0.1:53; the
// resolver gives up after ten seconds). `work` is handed a test that holds once a query has
// reached that server, so it can act while a lookup is surely pending. Returns what `work`
// returned (false when the child died), or none when this machine does not allow it: that
// needs root.
std::optional<bool> RunWithSilentNameServer(
    const std::function<bool(const std::function<bool()>& queried)>& work);

// Our fault server; behaviours are picked by path (see fault_server.py).
class FaultServer {
  public:
    FaultServer();
    int Port() const { return port_; }
    std::string Url(const std::string& pathAndQuery) const;  // "http://127.0.0.1:port" + it
    // The raw request lines received so far, in order.
    std::vector<std::string> RequestLines() const;

  private:
    TempDir dir_;
    std::filesystem::path log_;
    ChildProcess process_;
    int port_ = 0;
};

// nginx serving the `server` block body given (listen directive added) with daemon off, its
// own prefix, and an access log of raw request lines.
class NginxServer {
  public:
    explicit NginxServer(const std::string& serverBody);
    int Port() const { return port_; }
    std::string Url(const std::string& pathAndQuery) const;
    // "$request" of each logged request. nginx logs a request after answering it, so this
    // waits (up to two seconds) until at least `atLeast` lines are there.
    std::vector<std::string> RequestLines(std::size_t atLeast = 0) const;
    // The Authorization header of each logged request, "-" where there was none; waits as
    // RequestLines does.
    std::vector<std::string> Authorizations(std::size_t atLeast = 0) const;

  private:
    TempDir dir_;
    int port_;
    ChildProcess process_;
};

// Xvfb, a virtual X display on a number it picks itself, listening on no TCP port. It starts
// afresh whenever its last client leaves, refusing connections meanwhile.
class XvfbServer {
  public:
    static bool Installed();
    XvfbServer();  // throws when it does not start
    const std::string& Display() const { return display_; }  // ":N"

  private:
    ChildProcess process_;
    std::string display_;
};

// tinyproxy on loopback that demands basic authentication with `user` and `password`.
class TinyProxy {
  public:
    TinyProxy(const std::string& user, const std::string& password);
    int Port() const { return port_; }
    std::string Address() const;  // "127.0.0.1:port"

  private:
    TempDir dir_;
    int port_;
    ChildProcess process_;
};
