// The built updater, placed in an installation folder of its own, run as a user runs it: on
// no display, on a display that counts its clients, and on a virtual X display (Xvfb) whose
// windows the tests look at.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "LaunchRecord.h"
#include "TempDir.h"
#include "TestPeers.h"
#include "WaitUntil.h"
#include "installation/InstallTransaction.h"
#include "installation/RestorePoint.h"
#include "platform/Files.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// Environment changes for the updater's process: a value, or null to remove the variable.
using Environment = std::vector<std::pair<const char*, const char*>>;

// Null values make StartUpdater() unset these in the child, so neither an X nor a Wayland display
// of the machine running the tests is found, and no Qt platform is forced on the updater.
const Environment kNoDisplay = {
    {"DISPLAY", nullptr}, {"QT_QPA_PLATFORM", nullptr}, {"WAYLAND_DISPLAY", nullptr}};

// On an X display; a sanitizer build is told what the window system's libraries keep.
Environment OnX(const std::string& display) {
    // An Environment holds bare pointers, so this string is static: a local one would be gone
    // before the child reads it.
    static const std::string kSuppressions =
        "suppressions=" + std::string(RW_TEST_DATA_DIR) + "/qt_on_x.supp";
    // The first value points into the caller's string, which therefore has to live until
    // StartUpdater() has forked. Passing the result straight into that call, as the tests do, is
    // enough.
    return {{"DISPLAY", display.c_str()},
            {"QT_QPA_PLATFORM", "xcb"},
            {"LSAN_OPTIONS", kSuppressions.c_str()}};
}

// An X display that counts the clients that connect to it and hangs up on each at once, so
// a client learns that no display answers. It listens where X clients on Linux look first,
// the abstract socket of its display number.
class CountingDisplay {
  public:
    CountingDisplay() {
        // The search starts between 4700 and 4799 depending on the process id, so test processes
        // running side by side rarely begin at the same number; process 12345 begins at 4745. It
        // stops at the first number it can bind. If none is free up to 4899, Display() stays
        // empty, which tests can check.
        for (int number = 4700 + ::getpid() % 100; fd_ < 0 && number < 4900; ++number) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
            std::memcpy(address.sun_path + 1, name.data(), name.size());  // abstract: NUL first
            // An abstract name is as long as the length says, not ended by a NUL, so
            // sizeof(address) would bind a different name padded with NULs. For display 4745 the
            // name has 20 characters, which gives 2 + 1 + 20 = 23.
            const auto length = static_cast<socklen_t>(sizeof(sa_family_t) + 1 + name.size());
            // Binding fails when the number is taken; the socket is then closed and the next
            // number tried.
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                ::listen(fd, 8) == 0) {
                fd_ = fd;
                display_ = ":" + std::to_string(number);
            } else {
                ::close(fd);
            }
        }
        // Started only after the search, so the thread sees the final fd_, which nothing changes
        // until the thread has been joined. With no number found fd_ is -1, which poll() ignores,
        // and the thread just idles until it is stopped.
        accepter_ = std::thread([this] {
            pollfd waiting{fd_, POLLIN, 0};
            while (!stop_.load()) {
                // The 20 ms limit lets the loop look at stop_ again; waiting in accept4() without
                // it would keep the destructor's join() from returning when no client comes.
                if (::poll(&waiting, 1, 20) != 1) continue;
                const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) continue;
                // Counted before the hang-up, so a client that has noticed the closed connection
                // is already included in Clients().
                ++clients_;
                ::close(client);
            }
        });
    }
    ~CountingDisplay() {
        // The order matters: the thread is told to stop and joined before fd_ is closed, because
        // it would otherwise poll a descriptor that is closed or already reused for something
        // else.
        stop_.store(true);
        accepter_.join();
        ::close(fd_);
    }
    const std::string& Display() const { return display_; }
    int Clients() const { return clients_.load(); }

  private:
    // Stays -1 until a display number is bound; the constructor's loop uses that as its condition.
    int fd_ = -1;
    std::string display_;
    std::atomic<bool> stop_{false};
    // Grows over the whole life of the display and is never reset, so a test with several runs
    // either expects 0 throughout or compares with the count before a run.
    std::atomic<int> clients_{0};
    std::thread accepter_;
};

// xcb_connect() returns a connection object even when it fails, and that one has to be given to
// xcb_disconnect() too, so the deleter needs no check for an error.
struct XcbDisconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

// A window shown on an X display: its title and size.
struct ShownWindow {
    std::string title;
    int width;
    int height;
};

using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

// The top-level windows mapped now (Xvfb has no window manager, so they are the root's
// children). The test keeps its connection for the whole run: Xvfb starts afresh whenever its
// last client leaves, and would refuse the updater meanwhile.
std::vector<ShownWindow> ShownWindows(const XcbConnection& x) {
    std::vector<ShownWindow> shown;
    // A broken connection gives an empty list, which a polling test sees as "no window yet".
    if (xcb_connection_has_error(x.get()) != 0) return shown;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x.get())).data->root;
    // XCB replies are allocated with malloc and belong to the caller, hence std::free as the
    // deleter here and for the replies below.
    const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), root), nullptr), &std::free);
    if (!tree) return shown;
    // Points into the tree reply, so `tree` has to outlive the loop.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
            xcb_get_window_attributes_reply(
                x.get(), xcb_get_window_attributes(x.get(), children[i]), nullptr),
            &std::free);
        // The updater may destroy a window between the tree query and this one; the reply is then
        // null and the window is skipped. The map state leaves out windows that were created but
        // are not shown.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(x.get(), xcb_get_geometry(x.get(), children[i]), nullptr),
            &std::free);
        // The length is counted in units of four bytes, so 256 allows a title of up to 1024 bytes.
        // Any property type is accepted, since a title can be stored as STRING or as UTF8_STRING.
        const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> name(
            xcb_get_property_reply(x.get(),
                                   xcb_get_property(x.get(), 0, children[i], XCB_ATOM_WM_NAME,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                                   nullptr),
            &std::free);
        // The window can also vanish after its attributes were read, so the geometry is checked
        // separately. A missing name, in contrast, only leaves the title empty.
        if (!geometry) continue;
        std::string title;
        // The property value has no terminating NUL, so its length has to be passed along.
        if (name)
            title.assign(static_cast<const char*>(xcb_get_property_value(name.get())),
                         static_cast<size_t>(xcb_get_property_value_length(name.get())));
        shown.push_back({title, geometry->width, geometry->height});
    }
    return shown;
}

// Gives each test an installation of its own in a temporary folder: the updater, and as bin/app a
// recorder that writes down how it was started. Tests write the settings, run the updater with
// RunUpdater() or with StartUpdater() and WaitForUpdater(), then read the exit status, the two
// output files and the launch record.
class ExecutableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The space in the folder name makes each test also check that paths with spaces survive,
        // up to the arguments the application receives.
        install_ = dir_.Path() + "/install dir/";
        fs::create_directories(install_ + "bin");
        fs::copy_file(RW_UPDATER_PATH, install_ + "Renew_Warden");
        // The recorder learns where to write from RW_RECORD_FILE. The variable is set in the
        // test's own process, and the updater and the application it starts inherit it.
        fs::copy_file(RW_RECORDER_PATH, install_ + "bin/app");
        ::setenv("RW_RECORD_FILE", RecordPath().c_str(), 1);
    }
    // Kept outside install_, like the output files, so that the tests' own files do not turn up in
    // the installation. Loops that launch more than once remove it before each run, or an earlier
    // launch would be taken for a new one.
    std::string RecordPath() const { return dir_.Path() + "/record.txt"; }

    std::string StderrPath() const { return dir_.Path() + "/stderr.txt"; }

    std::string StdoutPath() const { return dir_.Path() + "/stdout.txt"; }

    // Starts the updater with the changes to its environment and the arguments; its standard
    // error goes to StderrPath(), its standard output to StdoutPath().
    pid_t StartUpdater(const Environment& environment = {},
                       const std::vector<std::string>& arguments = {}) {
        // The argument vector is built before the fork and only points into `program` and
        // `arguments`, which both live until the child has called execv().
        const std::string program = install_ + "Renew_Warden";
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        // execv() finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        // Everything up to execv() happens in the child, so the test process keeps its own
        // environment and output. If the updater cannot be executed, the child ends with 127
        // through _exit(), which skips the exit handlers and buffered output copied from the test
        // process.
        if (pid == 0) {
            for (const auto& [name, value] : environment) {
                if (value)
                    ::setenv(name, value, 1);
                else
                    ::unsetenv(name);
            }
            // O_TRUNC empties the file at each start, so after several runs in one test it holds
            // the output of the last run only.
            const int err = ::open(StderrPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err >= 0) ::dup2(err, STDERR_FILENO);
            const int out = ::open(StdoutPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out >= 0) ::dup2(out, STDOUT_FILENO);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        // The child still has to be reaped; WaitForUpdater() does that whether the updater ends by
        // itself or not.
        return pid;
    }

    // The updater's exit status, or nothing when it is still running after `limit` (it is
    // then killed). `whileRunning` is called every 20 ms until it ends.
    static std::optional<int> WaitForUpdater(pid_t pid, std::chrono::seconds limit = 20s,
                                             const std::function<void()>& whileRunning = {}) {
        int status = 0;
        const bool ended = WaitUntil(
            [&] {
                // With WNOHANG the call returns 0 while the updater runs and its pid once it has
                // ended. The end is looked for before the callback, so `whileRunning` is not
                // called again once the updater has been reaped.
                if (::waitpid(pid, &status, WNOHANG) == pid) return true;
                if (whileRunning) whileRunning();
                return false;
            },
            limit);
        // An updater ended by a signal gives -1, which no real exit status (0 to 255) can equal,
        // so tests can tell a crash from a failure. On a timeout the process is killed and then
        // waited for without a limit, which leaves no zombie and nothing running in the test's
        // folder.
        if (ended) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return std::nullopt;
    }

    std::optional<int> RunUpdater(const Environment& environment = {},
                                  const std::vector<std::string>& arguments = {}) {
        return WaitForUpdater(StartUpdater(environment, arguments));
    }

    // Settings that ask `server` for the release of "Demo" over nginx's request scheme, or
    // the fault server's when `link` says so; version 1.0 is installed.
    void WriteCheckingSettings(const std::string& server, const std::string& link = "/update.php") {
        // Against the installed 1.0, a reply of "1.0;..." means nothing new and "2.0;..." a newer
        // release. Priority 2 lets the application start, unlike priority 0.
        ReplaceFileContents(install_ + "Renew_Warden.ini",
                            "[application]\r\nname=Demo\r\nmain_program=bin/app\r\n"
                            "process_priority=2\r\nfilename_config=app.cfg\r\n"
                            "param_appli_version=version\r\n[server]\r\nserver_addr1=" +
                                server + "\r\nlink_for_update=" + link +
                                "\r\nINTERNET_OPEN_TYPE=1\r\n"
                                "internet_option_connect_timeout=5\r\n");
        ReplaceFileContents(install_ + "app.cfg", "[RenewWarden]\r\nversion=1.0\r\n");
    }

    // The record is waited for because the application may write it after the updater has ended.
    // An empty result means no launch was seen within `patience`; tests that expect none pass
    // kLateLaunchPatience.
    std::string WaitForRecord(std::chrono::milliseconds patience = std::chrono::seconds(10)) const {
        return WaitForLaunchRecord(RecordPath(), patience);
    }

    // nginx answering request 1 for "Demo" with `reply`.
    std::unique_ptr<NginxServer> UpdateServer(const std::string& reply) {
        // The location below maps the query to a file: ?request=1&appli_name=Demo reads
        // replies/1/Demo, and a query without a matching file gets 404. A second call in the same
        // test rewrites that file, so a server made earlier would then give the new reply too.
        const std::string replies = dir_.Path() + "/replies";
        std::filesystem::create_directories(replies + "/1");
        ReplaceFileContents(replies + "/1/Demo", reply);
        return std::make_unique<NginxServer>(
            "default_type text/plain;\n"
            "location = /update.php {\n"
            "    root " +
            replies +
            ";\n"
            "    try_files /$arg_request/$arg_appli_name =404;\n"
            "}\n");
    }

    TempDir dir_;
    // Ends with a slash, so file names are appended to it directly.
    std::string install_;
};

TEST_F(ExecutableTest, CheckingOffStartsTheApplicationAndEnds) {
    ReplaceFileContents(install_ + "Renew_Warden.ini",
                        "[application]\r\ncheck_release=0\r\nname=Demo\r\n"
                        "main_program=bin/app\r\nmain_directory=bin\r\n"
                        "program_parameters=--open \"my file.txt\"\r\nprocess_priority=6\r\n");
    const auto status = RunUpdater();
    ASSERT_TRUE(status.has_value()) << "the updater did not end";
    EXPECT_EQ(*status, 0);
    const std::string record = WaitForRecord();
    // The arguments and the working directory are compared exactly: the program by its full path,
    // the quoted "my file.txt" as one argument without its quotes, and main_directory resolved
    // inside the installation.
    EXPECT_EQ(
        record.substr(0, record.find("nice=")),
        "arg=" + install_ + "bin/app\narg=--open\narg=my file.txt\ncwd=" + install_ + "bin\n");
    // process_priority=6 reaches the application as a nice value of 10.
    EXPECT_NE(record.find("nice=10\n"), std::string::npos) << record;
}

TEST_F(ExecutableTest, PriorityZeroStartsNothing) {
    ReplaceFileContents(install_ + "Renew_Warden.ini",
                        "[application]\r\ncheck_release=0\r\nmain_program=bin/app\r\n"
                        "process_priority=0\r\n");
    const auto status = RunUpdater();
    ASSERT_TRUE(status.has_value());
    // Starting nothing on request counts as success here, whereas the run without a display
    // further down expects status 1 for the same priority.
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(WaitForRecord(kLateLaunchPatience).empty());
}

TEST_F(ExecutableTest, PreparesTheConfigurationBeforeAskingTheServer) {
    // No server answers at this address, so the application is started afterwards.
    ReplaceFileContents(install_ + "Renew_Warden.ini",
                        "[application]\r\nmain_program=bin/app\r\nfilename_config=app.cfg\r\n"
                        "param_appli_version=version\r\n[server]\r\n"
                        "server_addr1=http://127.0.0.1:9\r\nINTERNET_OPEN_TYPE=1\r\n"
                        "internet_option_connect_timeout=2\r\n");
    ReplaceFileContents(install_ + "app.cfg", "version=1.2\n");
    const auto status = RunUpdater();
    ASSERT_TRUE(status.has_value());
    // The key had no section, so a [RenewWarden] line ending in CRLF is put in front of it; the
    // existing line keeps its value and its plain LF.
    EXPECT_EQ(ReadFileBytes(install_ + "app.cfg"), "[RenewWarden]\r\nversion=1.2\n");
    EXPECT_NE(WaitForRecord().find("arg=" + install_ + "bin/app\n"), std::string::npos);
}

TEST_F(ExecutableTest, WithoutADisplayStartsTheApplicationAndSaysSoOnce) {
    // A release check would ask this server; without windows there is nothing to offer.
    FaultServer server;
    ReplaceFileContents(install_ + "Renew_Warden.ini",
                        "[application]\r\nmain_program=bin/app\r\nmain_directory=bin\r\n"
                        "program_parameters=one\r\nprocess_priority=2\r\n"
                        "filename_config=app.cfg\r\nparam_appli_version=version\r\n[server]\r\n"
                        "server_addr1=" +
                            server.Url("/") + "\r\nINTERNET_OPEN_TYPE=1\r\n");
    ReplaceFileContents(install_ + "app.cfg", "version=1.2\n");
    const auto status = RunUpdater(kNoDisplay);
    ASSERT_TRUE(status.has_value()) << "the updater did not end";
    EXPECT_EQ(*status, 0);
    const std::string record = WaitForRecord();
    // Cut off before "cwd=", so this compares the program and its arguments only.
    EXPECT_EQ(record.substr(0, record.find("cwd=")), "arg=" + install_ + "bin/app\narg=one\n");

    const std::string errors = ReadFileBytes(StderrPath());
    // One line break means one line: the missing display is reported once, not again for each step
    // left out.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("display"), std::string::npos) << errors;
    EXPECT_TRUE(server.RequestLines().empty());
    // Unlike in the test before, the section line is not added: without a release check the
    // configuration file is left as it was.
    EXPECT_EQ(ReadFileBytes(install_ + "app.cfg"), "version=1.2\n");
}

TEST_F(ExecutableTest, WithoutADisplayNothingStartedEndsWithStatusOne) {
    struct Case {
        const char* name;
        const char* settings;  // none: the file is missing; "fifo": a FIFO
        std::string error;     // on standard error after the first line
    };
    const Case cases[] = {
        {"settings missing", nullptr, "Renew_Warden.ini is missing!"},
        {"priority zero", "[application]\r\nmain_program=bin/app\r\nprocess_priority=0\r\n", ""},
        {"program missing", "[application]\r\nmain_program=bin/none\r\n",
         "Error: The program: " + install_ +
             "bin/none named by main_program in Renew_Warden.ini "
             "does not exist.\n"},
        {"program a folder", "[application]\r\nmain_program=bin\r\n",
         "Error: The program: " + install_ +
             "bin named by main_program in Renew_Warden.ini is "
             "a folder, not a program.\n"},
        {"settings a FIFO", "fifo", "Renew_Warden.ini is not a regular file!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed first because mkfifo() fails on an existing name, and because the case without
        // settings needs the file to be absent.
        fs::remove(install_ + "Renew_Warden.ini");
        if (c.settings && std::string(c.settings) == "fifo")
            ASSERT_EQ(::mkfifo((install_ + "Renew_Warden.ini").c_str(), 0600), 0);
        else if (c.settings)
            ReplaceFileContents(install_ + "Renew_Warden.ini", c.settings);
        const auto status = RunUpdater(kNoDisplay);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 1);
        EXPECT_FALSE(fs::exists(RecordPath()));
        const std::string errors = ReadFileBytes(StderrPath());
        // The search starts at the first line break, so the text has to follow the first line.
        // Without a line break the start is npos and nothing is found, so even the case with an
        // empty error requires one complete line.
        EXPECT_NE(errors.find(c.error, errors.find('\n')), std::string::npos) << errors;
    }
}

TEST_F(ExecutableTest, QuickAnswerNeverConnectsToTheDisplay) {
    const auto server = UpdateServer("1.0;03/01/2008");
    const CountingDisplay display;
    ASSERT_FALSE(display.Display().empty()) << "no free display number";
    const Environment onDisplay = {{"DISPLAY", display.Display().c_str()},
                                   {"QT_QPA_PLATFORM", nullptr},
                                   {"WAYLAND_DISPLAY", nullptr}};
    // Both rounds have to end without a window: in the first the server offers 1.0, the version
    // already installed; in the second it is not asked at all.
    for (const bool checking : {true, false}) {
        SCOPED_TRACE(checking ? "no newer release" : "checking off");
        fs::remove(RecordPath());
        WriteCheckingSettings(server->Url(""));
        if (!checking)
            ReplaceFileContents(install_ + "Renew_Warden.ini",
                                "[application]\r\ncheck_release=0\r\nmain_program=bin/app\r\n"
                                "process_priority=2\r\n");
        const auto status = RunUpdater(onDisplay);
        ASSERT_TRUE(status.has_value()) << "the updater did not end";
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(CountLaunches(WaitForRecord()), 1u);
        EXPECT_EQ(display.Clients(), 0);
        EXPECT_EQ(ReadFileBytes(StderrPath()), "");
    }
    // One request over both rounds: the first asked once and the second, with checking off, did
    // not ask.
    EXPECT_EQ(server->RequestLines(1).size(), 1u);

    // What needs a window does connect; this display answers none, so the program goes on
    // without windows.
    struct Case {
        const char* name;
        const char* reply;  // none: no settings file
        const char* error;  // on standard error
        bool launched;
        int status;
    };
    const Case windowed[] = {
        {"settings missing", nullptr, "Renew_Warden.ini is missing!", false, 1},
        {"newer release", "2.0;03/01/2008", "no usable display", true, 0},
    };
    for (const Case& c : windowed) {
        SCOPED_TRACE(c.name);
        fs::remove(RecordPath());
        // The display's count carries over from case to case, so only growth beyond this value
        // shows that the present run connected.
        const int before = display.Clients();
        const auto newer = c.reply ? UpdateServer(c.reply) : nullptr;
        fs::remove(install_ + "Renew_Warden.ini");
        if (newer) WriteCheckingSettings(newer->Url(""));
        const auto status = RunUpdater(onDisplay);
        ASSERT_TRUE(status.has_value()) << "the updater did not end";
        EXPECT_EQ(*status, c.status);  // not ended by the display's hang-up (SIGPIPE)
        EXPECT_GT(display.Clients(), before);
        EXPECT_NE(ReadFileBytes(StderrPath()).find(c.error), std::string::npos)
            << ReadFileBytes(StderrPath());
        // An expected launch gets up to 10 s and is seen as soon as it is recorded; where none is
        // expected, the shorter-named patience constant sets how long to look for a late one.
        EXPECT_EQ(CountLaunches(WaitForRecord(c.launched ? 10s : kLateLaunchPatience)),
                  c.launched ? 1u : 0u);
    }
}

// Started through a shortcut with files, the updater passes them on after the parameters.
TEST_F(ExecutableTest, PassesItsArgumentsOnToTheApplication) {
    ReplaceFileContents(install_ + "Renew_Warden.ini",
                        "[application]\r\ncheck_release=0\r\nmain_program=bin/app\r\n"
                        "program_parameters=--open\r\nprocess_priority=2\r\n");
    // The second environment changes nothing, so the arguments are checked both without a display
    // and with whatever the test run itself has.
    for (const Environment& environment : {kNoDisplay, Environment{}}) {
        fs::remove(RecordPath());
        // Here --check follows other arguments and is handed to the application like them; given
        // alone, it makes the updater print its findings and start nothing.
        const auto status = RunUpdater(environment, {"/home/u/a file.txt", "-x", "--check"});
        ASSERT_TRUE(status.has_value()) << "the updater did not end";
        EXPECT_EQ(*status, 0);
        const std::string record = WaitForRecord();
        EXPECT_EQ(record.substr(0, record.find("cwd=")),
                  "arg=" + install_ +
                      "bin/app\narg=--open\narg=/home/u/a file.txt\narg=-x\n"
                      "arg=--check\n");
    }
}

// "Nothing happens" can be told apart: a check that finds nothing says why in the log and on
// standard error, shows no window and starts the application.
TEST_F(ExecutableTest, AReleaseCheckThatFindsNothingSaysWhy) {
    const CountingDisplay display;
    ASSERT_FALSE(display.Display().empty()) << "no free display number";
    const Environment onDisplay = {{"DISPLAY", display.Display().c_str()},
                                   {"QT_QPA_PLATFORM", nullptr},
                                   {"WAYLAND_DISPLAY", nullptr}};
    struct Case {
        const char* name;
        const char* reply;   // of nginx; none: the address below
        const char* server;  // without nginx
        const char* said;
    };
    const Case cases[] = {
        {"no server answers", nullptr, "http://127.0.0.1:9",
         "127.0.0.1:9/update.php?request=1&appli_name=Demo: "},
        {"no release", "no version here", nullptr, "the reply names no release"},
        {"refused reply", "9999999999999999999999999999999999999999999999999999999999999999999;x",
         nullptr, "reply refused"},
        {"no server set", nullptr, "", "no update server is set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(RecordPath());
        const auto server = c.reply ? UpdateServer(c.reply) : nullptr;
        // The log is removed so that the text found below comes from this case and not from an
        // earlier one.
        fs::remove(install_ + "Renew_Warden.log");
        WriteCheckingSettings(server ? server->Url("") : c.server);
        const auto status = RunUpdater(onDisplay);
        ASSERT_TRUE(status.has_value()) << "the updater did not end";
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(CountLaunches(WaitForRecord()), 1u);
        const std::string errors = ReadFileBytes(StderrPath());
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        // Position 0 means the only line of standard error begins with this prefix.
        EXPECT_EQ(errors.find("Renew_Warden: Release check: "), 0u) << errors;
        EXPECT_NE(errors.find(c.said), std::string::npos) << errors;
        const std::string log = ReadFileBytes(install_ + "Renew_Warden.log");
        EXPECT_NE(log.find("Release check\n   - "), std::string::npos) << log;
        EXPECT_NE(log.find(c.said), std::string::npos) << log;
    }
    // Checked once after the loop, since the count covers all the cases together.
    EXPECT_EQ(display.Clients(), 0);
}

TEST_F(ExecutableTest, CheckPrintsWhatItFindsAndStartsNothing) {
    const CountingDisplay display;
    const Environment onDisplay = {{"DISPLAY", display.Display().c_str()},
                                   {"QT_QPA_PLATFORM", nullptr},
                                   {"WAYLAND_DISPLAY", nullptr}};
    const auto server = UpdateServer("2.0;03/01/2008");
    struct Case {
        const char* name;
        std::string server;
        int status;
        std::vector<std::string> printed;
    };
    // The exit status tells a script whether the check got an answer: 0 with a release found, 1
    // when no server answered.
    const Case cases[] = {
        {"newer release",
         server->Url(""),
         0,
         {"Installed version: 1.0 (key version in [RenewWarden] of " + install_ + "app.cfg)",
          "Asked " + server->Url("") + "/update.php?request=1&appli_name=Demo: release 2.0",
          "Offered version: 2.0 of 03/01/2008, by " + server->Url(""), "It is newer"}},
        {"no server answers",
         "http://127.0.0.1:9",
         1,
         {"Asked http://127.0.0.1:9/update.php", "No release: no release found: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteCheckingSettings(c.server);
        const auto status = RunUpdater(onDisplay, {"--check"});
        ASSERT_TRUE(status.has_value()) << "the updater did not end";
        EXPECT_EQ(*status, c.status);
        const std::string printed = ReadFileBytes(StdoutPath());
        // Each text may stand anywhere in the output; their order is not checked.
        for (const std::string& line : c.printed)
            EXPECT_NE(printed.find(line), std::string::npos) << line << "\n" << printed;
    }
    EXPECT_EQ(display.Clients(), 0);
    EXPECT_EQ(CountLaunches(WaitForRecord(kLateLaunchPatience)), 0u);
}

// A FIFO or a huge file where the configuration file belongs neither stalls nor exhausts a
// start: it is named, and the application starts without a release check.
TEST_F(ExecutableTest, AConfigurationThatIsNoFileStartsTheApplication) {
    const auto server = UpdateServer("2.0;03/01/2008");
    const CountingDisplay display;
    const Environment onDisplay = {{"DISPLAY", display.Display().c_str()},
                                   {"QT_QPA_PLATFORM", nullptr},
                                   {"WAYLAND_DISPLAY", nullptr}};
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "32 MiB of line breaks");
        fs::remove(RecordPath());
        WriteCheckingSettings(server->Url(""));
        // WriteCheckingSettings() has just written a regular app.cfg, which has to go before the
        // FIFO can be made. Nothing ever writes to that FIFO, so an updater that waited on it
        // would run into the time limit and fail the assertion below.
        fs::remove(install_ + "app.cfg");
        if (fifo)
            ASSERT_EQ(::mkfifo((install_ + "app.cfg").c_str(), 0600), 0);
        else
            ReplaceFileContents(install_ + "app.cfg", std::string(32 << 20, '\n'));
        const auto status = RunUpdater(onDisplay);
        ASSERT_TRUE(status.has_value()) << "the updater did not end";
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(CountLaunches(WaitForRecord()), 1u);
        const std::string errors = ReadFileBytes(StderrPath());
        EXPECT_NE(errors.find(install_ + "app.cfg " +
                              (fifo ? "is not a regular file" : "is larger than 4096 KiB") +
                              ": the application is started without looking for a new release."),
                  std::string::npos)
            << errors;
    }
    // The server would have offered 2.0, so an empty list proves that the check was left out in
    // both rounds.
    EXPECT_TRUE(server->RequestLines().empty());
    EXPECT_EQ(display.Clients(), 0);
}

TEST_F(ExecutableTest, SlowAnswerShowsTheWaitWindowThenStartsTheApplication) {
    if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    const XvfbServer xvfb;
    // Declared after `xvfb`, so the connection is closed before the display server is ended.
    const XcbConnection x(xcb_connect(xvfb.Display().c_str(), nullptr));
    FaultServer late;  // its answer begins after two seconds and names no version
    WriteCheckingSettings(late.Url(""), "/late?delay=2&");
    // The window may be gone again by the next look, so a single sighting in any of the 20 ms
    // polls sets this for good.
    bool waitWindowShown = false;
    const pid_t updater = StartUpdater(OnX(xvfb.Display()));
    const auto status = WaitForUpdater(updater, 20s, [&] {
        for (const ShownWindow& window : ShownWindows(x))
            waitWindowShown |= window.width == 173 && window.height == 27;
    });
    ASSERT_TRUE(status.has_value()) << "the updater did not end";
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(waitWindowShown);
    EXPECT_EQ(CountLaunches(WaitForRecord()), 1u);
}

TEST_F(ExecutableTest, NewerReleaseShowsTheDialog) {
    if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    const XvfbServer xvfb;
    const XcbConnection x(xcb_connect(xvfb.Display().c_str(), nullptr));
    const auto server = UpdateServer("2.0;03/01/2008");
    WriteCheckingSettings(server->Url(""));
    bool dialogShown = false;
    const pid_t updater = StartUpdater(OnX(xvfb.Display()));
    // The dialog stays until the user closes it; once it shows, the test ends the program.
    const auto status = WaitForUpdater(updater, 20s, [&] {
        // After the first sighting the windows are not queried again, and SIGTERM is sent only
        // once.
        if (dialogShown) return;
        for (const ShownWindow& window : ShownWindows(x))
            dialogShown |= window.title == "Release available";
        if (dialogShown) ::kill(updater, SIGTERM);
    });
    // Only the end itself is required: an updater ended by SIGTERM may give -1, so the value is
    // not compared.
    ASSERT_TRUE(status.has_value()) << "the updater did not end";
    EXPECT_TRUE(dialogShown);
    // Ending the updater while the dialog is still open must not start the application.
    EXPECT_EQ(CountLaunches(WaitForRecord(kLateLaunchPatience)), 0u);
}

}  // namespace

namespace {

// What the installation holds, apart from the updater's own files: names, modes and bytes.
std::string InstalledTree(const std::string& root) {
    std::string listing;
    // The iterator is kept by hand because skipping a folder's contents needs
    // disable_recursion_pending(), which a range-based loop does not offer.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string relative = fs::relative(it->path(), root).string();
        // The path is relative to the root, so only top-level names are matched:
        // .renew-warden-staging is left out with all it holds, while a bin/Renew_Warden would be
        // listed.
        if (relative.starts_with("Renew_Warden") || relative.starts_with(".renew-warden")) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        // lstat() reports a symbolic link's own mode, not its target's.
        struct stat info {};
        ::lstat(it->path().c_str(), &info);
        // The mode is printed in decimal: lib/old.so with mode 0644 and the text "old library"
        // gives "lib/old.so 420 old library". Folders are listed as well, so one that is left
        // behind or lost also makes two listings differ.
        listing += relative + " " + std::to_string(info.st_mode & 07777) +
                   (it->is_regular_file() ? " " + ReadFileBytes(it->path().string()) : "") + "\n";
    }
    return listing;
}

// Adds an installation that has really been upgraded. Upgrade() uses the transaction code
// directly, without a server or a window, and the updater's --restore-previous is then run on the
// result.
class RestorePreviousTest : public ExecutableTest {
  protected:
    // Version 1.0 upgraded to 1.1 by a transaction that keeps the restore point.
    void Upgrade() {
        WriteCheckingSettings("http://127.0.0.1:9");
        fs::create_directories(install_ + "lib");
        ReplaceFileContents(install_ + "lib/old.so", "old library");
        // Taken after lib/old.so is added and before anything is staged: this is the state, with
        // version=1.0 in app.cfg, that a restore has to bring back exactly.
        old_ = InstalledTree(install_);
        const std::string staging = install_ + ".renew-warden-staging/";
        fs::create_directories(staging + "release/bin");
        fs::create_directories(staging + "release/share");
        ReplaceFileContents(staging + "release/share/new.txt", "new");
        // Replaces the recorder as bin/app, so the upgrade covers a changed file as well as an
        // added one (share/new.txt) and a removed one (lib).
        ReplaceFileContents(staging + "release/bin/app", "#!/bin/sh\nexit 3\n");
        fs::permissions(staging + "release/bin/app", fs::perms(0755));
        TransactionPlace place{install_, staging, true, {}};
        place.KeepPrevious = true;
        std::string error;
        // The braces name the configuration file, the key in it, and the version before and after
        // the upgrade.
        auto transaction = TInstallTransaction::Begin(
            place, {install_ + "app.cfg", "version", "1.0", "1.1"}, error);
        ASSERT_TRUE(transaction) << error;
        ASSERT_TRUE(transaction->SetAside(install_ + "lib"));
        // The callback accepts every path, so no file of the release is held back.
        ASSERT_TRUE(transaction->MoveIn(staging + "release/", [](const std::string&) { return true; })
                        .Moved);
        ASSERT_EQ(transaction->Commit().Outcome, TransactionEnd::Kind::Committed);
        fs::remove_all(staging);
        // Makes sure the upgrade changed something; otherwise a restore that does nothing would
        // pass the comparison with old_.
        ASSERT_NE(InstalledTree(install_), old_);
    }
    std::string old_;
};

TEST_F(RestorePreviousTest, FromAShellItReturnsToTheOldVersionOnceAndStartsNothing) {
    Upgrade();
    const auto status = RunUpdater(kNoDisplay, {"--restore-previous"});
    ASSERT_TRUE(status.has_value()) << "the updater did not end";
    EXPECT_EQ(*status, 0) << ReadFileBytes(StderrPath());
    EXPECT_NE(ReadFileBytes(StdoutPath()).find("Demo is back at version 1.0"), std::string::npos)
        << ReadFileBytes(StdoutPath());
    // Covers names, modes and bytes: lib is back, share is gone, bin/app is the recorder again and
    // app.cfg says 1.0.
    EXPECT_EQ(InstalledTree(install_), old_);

    // Nothing is left to return to.
    const auto again = RunUpdater(kNoDisplay, {"--restore-previous"});
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, 1);
    EXPECT_NE(ReadFileBytes(StderrPath()).find("There is no previous version to return to"),
              std::string::npos)
        << ReadFileBytes(StderrPath());
    // The refused second call must not touch the restored installation either.
    EXPECT_EQ(InstalledTree(install_), old_);
    EXPECT_EQ(CountLaunches(WaitForRecord(kLateLaunchPatience)), 0u);
}

TEST_F(RestorePreviousTest, ADamagedRestorePointEndsWithStatusOneAndChangesNothing) {
    Upgrade();
    // Takes away part of the restore point but leaves the rest, so the updater finds one to return
    // to and has to notice that it is incomplete.
    fs::remove_all(install_ + kRestorePointFolderName + kRestoreAsideName);
    const std::string upgraded = InstalledTree(install_);
    const auto status = RunUpdater(kNoDisplay, {"--restore-previous"});
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    EXPECT_NE(ReadFileBytes(StderrPath()).find("is damaged"), std::string::npos)
        << ReadFileBytes(StderrPath());
    // Compared with the upgraded state, not with old_: the damage has to be found before any file
    // is put back.
    EXPECT_EQ(InstalledTree(install_), upgraded);
}

}  // namespace
