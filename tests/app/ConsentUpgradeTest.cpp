// An installation for all users upgraded by an unprivileged user ("nobody") with the
// administrator's consent through the real pkexec: a system bus and polkitd that the test
// starts (when none runs), and a polkit rule it writes, which grants, refuses, or asks for an
// administrator's password with no agent there to ask.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "ForAllUsersFixture.h"
#include "TestPeers.h"
#include "WaitUntil.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Quote;
using test::ReadText;
using test::RunCommand;

// polkitd takes rule files in the order of their names and the first rule that returns a result
// decides, so the 00- prefix puts this one ahead of the system's own.
constexpr const char* kRuleFile = "/etc/polkit-1/rules.d/00-renew-warden-test.rules";

// The state letter is looked up from the last ')' because the process name before it may itself
// hold spaces or parentheses: in "42 (polkitd) S 1" the ')' is at 11 and the state at 13. A zombie
// counts as gone, though its pid still exists until its parent reaps it.
bool Alive(pid_t pid) {
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// A pid of 0 or below means nothing was started; passed to kill() it would signal a whole process
// group or more. SIGKILL follows only when the process outlives SIGTERM by 5 seconds.
void Stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (!WaitUntil([pid] { return !Alive(pid); }, 5s)) ::kill(pid, SIGKILL);
}

// The system bus and polkitd, with a rule for "nobody" that answers `result` (YES, NO,
// AUTH_ADMIN): what the test started is stopped again, and the rule removed.
class PolkitAuthority {
  public:
    // Sets up in a fixed order: the rule, the bus, then polkitd, which needs the other two. A step
    // that fails sets failure_ and returns without throwing, so the destructor still runs and
    // undoes the steps before it.
    explicit PolkitAuthority(const std::string& result) {
        {
            // The stream lives in a block of its own so that the rule is closed, and thereby
            // flushed to disk, before polkitd starts.
            std::ofstream rule(kRuleFile);
            rule << "polkit.addRule(function(action, subject) {\n"
                    "    if (action.id == \"org.freedesktop.policykit.exec\" &&\n"
                    "        subject.user == \"nobody\")\n"
                    "        return polkit.Result."
                 << result << ";\n});\n";
            if (!rule) {
                failure_ = std::string("cannot write ") + kRuleFile;
                return;
            }
        }
        // A bus that already answers is used as it is; bus_ then stays 0 and the destructor leaves
        // that bus and its files alone.
        if (!BusAnswers()) {
            // What a bus that is gone left behind would stop a new one.
            fs::remove("/run/dbus/pid");
            fs::remove("/run/dbus/system_bus_socket");
            const std::string pidFile = logs / "dbus.pid";
            if (RunCommand("dbus-daemon --system --fork --print-pid > " + Quote(pidFile) +
                           " 2> " + Quote(logs / "dbus.log")) != 0 ||
                !WaitUntil([this] { return BusAnswers(); }, 10s)) {
                failure_ = "no system bus could be started: " + ReadText(logs / "dbus.log");
                return;
            }
            // With --fork the launching command returns at once, so the daemon's own pid comes
            // from what --print-pid wrote.
            bus_ = std::stoi(ReadText(pidFile));
        }
        if (PolkitAnswers()) {
            failure_ = "a polkitd runs already; its rules are not the test's to change";
            return;
        }
        std::string pid;
        // Both output streams of polkitd go to the log, which leaves the pid from "echo $!" as the
        // only text to parse.
        RunCommand("/usr/lib/polkit-1/polkitd --no-debug > " + Quote(logs / "polkitd.log") +
                       " 2>&1 & echo $!",
                   &pid);
        polkitd_ = std::atoi(pid.c_str());
        if (!WaitUntil([this] { return PolkitAnswers(); }, 10s))
            failure_ = "polkitd did not take its name on the bus: " + ReadText(logs / "polkitd.log");
    }
    // polkitd goes first, being a client of the bus. The bus's pid file and socket are removed
    // only when the test started that bus.
    ~PolkitAuthority() {
        Stop(polkitd_);
        if (bus_ > 0) {
            Stop(bus_);
            fs::remove("/run/dbus/pid");
            fs::remove("/run/dbus/system_bus_socket");
        }
        fs::remove(kRuleFile);
    }
    PolkitAuthority(const PolkitAuthority&) = delete;
    PolkitAuthority& operator=(const PolkitAuthority&) = delete;

    // Why the authority is not there; empty when it is.
    const std::string& Failure() const { return failure_; }

  private:
    // Calls a method of the bus daemon itself. Errors are merged into the reply, and the timeout
    // keeps a bus that accepts but never answers from hanging the polling callers.
    static bool Ask(const std::string& method, std::string* reply) {
        return RunCommand("timeout 5 dbus-send --system --print-reply --dest=org.freedesktop.DBus "
                          "/org/freedesktop/DBus org.freedesktop.DBus." + method + " 2>&1",
                          reply) == 0;
    }
    static bool BusAnswers() {
        std::string reply;
        return Ask("GetId", &reply);
    }
    // NameHasOwner does not start the service it asks about, as a call to polkitd itself could.
    // The call also succeeds when nobody owns the name, so the reply's boolean has to be read.
    static bool PolkitAnswers() {
        std::string reply;
        return Ask("NameHasOwner string:org.freedesktop.PolicyKit1", &reply) &&
               reply.find("boolean true") != std::string::npos;
    }

    // Members are destroyed after the destructor's body, so the log folder outlasts the daemons
    // that write into it.
    TempDir logs;
    pid_t bus_ = 0, polkitd_ = 0;
    std::string failure_;
};

TEST(ConsentUpgrade, AnUnprivilegedUserUpgradesOnlyWithTheAdministratorsConsent) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own the installation and run polkitd";
    if (RunCommand("command -v pkexec setpriv dbus-daemon dbus-send > /dev/null") != 0 ||
        !fs::exists("/usr/lib/polkit-1/polkitd"))
        GTEST_SKIP() << "needs pkexec, polkitd, dbus-daemon, dbus-send and setpriv";
    const std::string forAllUsers =
        "Demo is installed for all users: ask an administrator to update it";
    // `said` must appear in the program's output and `unsaid` must not; `status` is its exit code,
    // and `installed` tells whether the new release must be in place afterwards.
    const struct {
        const char* name;
        const char* rule;
        bool swap;   // the staged archive swapped between the two instances
        bool noBus;  // the user's system bus address names no socket
        int status;
        std::string said;
        std::string unsaid;
        bool installed;
    } cases[] = {
        {"granted", "YES", false, false, 0,
         "Install release ...                          : Done successfuly", "", true},
        {"refused", "NO", false, false, 1, "The administrator's consent was refused",
         forAllUsers, false},
        {"no agent to ask for the password", "AUTH_ADMIN", false, false, 1,
         "Install release ...                          : Error!\n" + forAllUsers,
         "The administrator's consent was refused", false},
        {"no system bus: known before the download", "YES", false, true, 1,
         "Get action list ...                          : Done\n" + forAllUsers,
         "Download release", false},
        {"swapped", "YES", true, false, 1, "Download release ...                         : Failed",
         "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ForAllUsersFixture f;
        const std::string site = f.root / "site/";
        NginxServer nginx("    root " + site + ";\n    default_type text/plain;\n" +
                          "    location = /update.php {\n" +
                          "        try_files /$arg_appli_name/request$arg_request.txt =404;\n"
                          "    }\n");
        // Stage leaves the signed list and archive in the user's folder; they are copied to the
        // site from there, and the folder is emptied later so that the run has to download them.
        f.Stage("1.1", "new app", nginx.Url("/dl"));
        const std::string staged = f.user + ".renew-warden-staging/release.zip";
        fs::create_directories(site + "Demo");
        fs::create_directories(site + "dl/rel");
        // nginx maps the query to a file: appli_name=Demo with request=3 is answered from
        // /Demo/request3.txt, and request=4 from the list's signature.
        fs::copy_file(f.user + "actionlist.ini", site + "Demo/request3.txt");
        fs::copy_file(f.user + "actionlist.ini.minisig", site + "Demo/request4.txt");
        fs::copy_file(staged, site + "dl/rel/release.zip");
        fs::copy_file(staged + ".minisig", site + "dl/rel/release.zip.minisig");
        const std::string swap = f.root / "swap.zip";
        if (c.swap) {
            // Signed by the same publisher, but not the archive the signed list names.
            f.Stage("1.1", "swapped app", nginx.Url("/dl"));
            fs::copy_file(staged, swap);
            fs::copy_file(staged + ".minisig", swap + ".minisig");
        }
        fs::remove_all(f.user);
        fs::create_directories(f.user);
        // 65534 is nobody; root has just made the folder, and without the change of owner the
        // unprivileged run could not write there.
        ASSERT_EQ(::chown(f.user.c_str(), 65534, 65534), 0);
        // The helper reads the settings under its own name.
        fs::copy_file(f.install + "Renew_Warden.ini", f.install + "users_upgrade.ini");
        // Taken after the extra settings file is in place, or that file would show up as a change.
        const std::string before = test::TreeListing(f.install);

        // Made anew for each case, since the rule differs, and destroyed at the end of the pass.
        // The skip below leaves the whole test, not just this case.
        PolkitAuthority authority(c.rule);
        if (!authority.Failure().empty()) GTEST_SKIP() << authority.Failure();
        std::string output;
        // Starts from / because nobody may have no access to the test's working directory.
        // --clear-groups drops root's supplementary groups, which could otherwise still grant
        // access. A run cut off by the timeout exits with 124, which matches no case.
        const int status = RunCommand(
            std::string("cd / && ") +
                (c.noBus ? "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + Quote(f.root / "no-bus") + " "
                         : std::string()) +
                "timeout 120 setpriv --reuid=nobody --regid=nogroup --clear-groups " +
                Quote(RW_USERS_UPGRADE_PATH) + " " + Quote(f.install) + " " +
                Quote(nginx.Url("")) + " 1.1 " + Quote(f.user + "cache/") +
                (c.swap ? " " + Quote(swap) : std::string()) + " 2>&1",
            &output);
        EXPECT_EQ(status, c.status) << output;
        EXPECT_NE(output.find(c.said), std::string::npos) << output;
        // An empty text is found at position 0 of every output, so searching for it would always
        // fail the check.
        if (!c.unsaid.empty()) {
            EXPECT_EQ(output.find(c.unsaid), std::string::npos) << output;
        }
        if (c.installed) {
            EXPECT_EQ(ReadText(f.install + "bin/app"), "new app");
            EXPECT_EQ(ReadText(f.install + "docs/readme.txt"), "new readme");
            EXPECT_NE(ReadText(f.install + "app.cfg").find("version=1.1"), std::string::npos);
        } else if (!c.swap) {
            EXPECT_EQ(test::TreeListing(f.install), before);  // the second instance never ran
        } else {
            // The whole tree is not compared here; the old program and the old version number must
            // still be there.
            EXPECT_EQ(ReadText(f.install + "bin/app"), "old app");
            EXPECT_NE(ReadText(f.install + "app.cfg").find("version=1.0"), std::string::npos);
        }
    }
}

}  // namespace
