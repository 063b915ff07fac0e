// The release check end to end: settings file, sessions, nginx as update server.
#include "updateclient/ReleaseCheck.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "UpdateServerFixture.h"
#include "core/RolloutNumber.h"
#include "platform/Files.h"
#include "updateclient/OutsideShareVerdict.h"

namespace {

using Clock = std::chrono::steady_clock;

// Adds the time spent in the kernel and in user code by all threads of the process since its
// start. One value says little by itself; the caller takes the difference of two.
double ProcessCpuSeconds() {
#ifdef _WIN32
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    // In units of 100 ns.
    const auto seconds = [](const FILETIME& t) {
        // The high half is widened to 64 bits before the shift, because shifting a 32-bit value by
        // 32 is undefined. A count of 5000000 units gives 0.5 seconds.
        return ((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The microseconds are divided by a floating-point number, so the fraction survives: 2 s and
    // 500000 us give 2.5.
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
#endif
}

class ManageCheckTest : public UpdateServerFixture {
  protected:
    // Writes the settings as an installation, then runs a new check on it. The check stays in the
    // member, so a test can read its Problem, Asked and Session afterwards. UpdaterState is not
    // reset here: a test that runs several checks has to do that itself between them, or values of
    // the earlier run remain.
    bool RunCheck(const Settings& settings,
                  std::chrono::seconds replyDeadline = kUpdateReplyDeadline) {
        WriteInstallation(settings);
        TManageCheck::Environment environment;
        environment.exeFolder = [this] { return InstallDir(); };
        environment.probeUrl = ProbeUrl();
        environment.replyDeadline = replyDeadline;
        // The new check is constructed before the assignment destroys the previous one, and the
        // previous one is gone before the new one starts asking.
        check = std::make_unique<TManageCheck>(environment);
        check->RolloutShareOf = shareOf;
        return check->IsNewReleaseAvailable();
    }
    std::string Server1() const { return nginx.Url("/s1"); }
    std::string Server2() const { return nginx.Url("/s2"); }

    std::unique_ptr<TManageCheck> check;
    // Stays empty unless a test sets it, and an empty function means that nothing can check a
    // share. It has to be set before RunCheck, which copies it into the check.
    decltype(TManageCheck::RolloutShareOf) shareOf;  // handed to the next check
};

}  // namespace

TEST(ReleaseReplyTest, AVersionThatIsNoTextNamesNoRelease) {
    // This test has no fixture, so it clears the global state itself, before the first reply and
    // again at its end.
    UpdaterState = TUpdaterState{};
    TManageCheck check;
    // The first body names a version of 10485760 digits, the second one with a line break inside
    // that could pass for a header line. Both have a semicolon and would split well, so it is the
    // version itself that gets them refused.
    for (const std::string& body :
         {std::string(10 << 20, '9') + ";today", std::string("2.0\r\nInjected: x;today")}) {
        // Cleared for each body, since the text left by the first refusal would otherwise satisfy
        // the expectation for the second.
        check.RefusedReply.clear();
        check.ReleaseReplyReceived(body);
        EXPECT_TRUE(UpdaterState.ReleaseVersion.empty());
        EXPECT_TRUE(UpdaterState.ReleaseDate.empty());
        EXPECT_FALSE(check.RefusedReply.empty());
    }
    // The same check object takes a good reply after two refused ones, so a refusal leaves nothing
    // behind that blocks the next reply.
    check.ReleaseReplyReceived(std::string("2.0;today"));
    EXPECT_EQ(UpdaterState.ReleaseVersion, "2.0");
    UpdaterState = TUpdaterState{};
}

TEST_F(ManageCheckTest, AnswersOfTheFirstServer) {
    struct Case {
        const char* appName;
        const char* installed;
        bool newer;
        const char* version;
        const char* date;
    };
    // The version and date are stored even when the release is not newer. "1.10" is not newer than
    // "1.9" because versions are compared as bytes: at the third one '1' is less than '9'.
    const Case cases[] = {
        {"Newer", "1.0", true, "1.1", "03/01/2008"},
        {"Ten", "1.9", false, "1.10", "03/01/2008"},
        {"Dotted", "1.0", true, "1.0.1", "03/01/2008"},
        {"Same", "1.0", false, "1.0", "03/01/2008\r\n"},  // nothing trimmed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appName);
        // Without this reset, a case could pass on the version, date or server that the case
        // before it left behind.
        UpdaterState = TUpdaterState{};
        Settings settings;
        settings.appName = c.appName;
        settings.installed = c.installed;
        settings.server1 = Server1();
        settings.server2 = Server2();
        EXPECT_EQ(RunCheck(settings), c.newer);
        EXPECT_EQ(UpdaterState.ReleaseVersion, c.version);
        EXPECT_EQ(UpdaterState.ReleaseDate, c.date);
        EXPECT_EQ(UpdaterState.ActiveServer, Server1());
        // The global state and the check share one session object; it is not a second session with
        // equal settings.
        EXPECT_EQ(UpdaterState.InternetSession, check->Session);
    }
    // A first server that names a version ends the search, also when that version is not newer:
    // two of the four cases return false and still leave the second server unasked.
    EXPECT_EQ(RequestsTo("/s2/", 0), 0u);
}

TEST_F(ManageCheckTest, FirstServerWithoutTheReleaseLeadsToTheSecondOnTheSameSession) {
    Settings settings;
    settings.appName = "Unknown";
    settings.server1 = Server1();
    settings.server2 = Server2();
    EXPECT_TRUE(RunCheck(settings));
    EXPECT_EQ(UpdaterState.ReleaseVersion, "2.0");
    EXPECT_EQ(UpdaterState.ReleaseDate, "second");
    EXPECT_EQ(UpdaterState.ActiveServer, Server2());
    // The list proves the order as well as the number: the first server is asked once, then the
    // second with the same query.
    EXPECT_EQ(
        nginx.RequestLines(2),
        (std::vector<std::string>{"GET /s1/update.php?request=1&appli_name=Unknown HTTP/1.1",
                                  "GET /s2/update.php?request=1&appli_name=Unknown HTTP/1.1"}));
    // An answer without a release is no reason to close the session, so the second request could
    // use it and it is still open afterwards.
    EXPECT_FALSE(UpdaterState.InternetSession->IsClosed());
    EXPECT_EQ(check->Asked.size(), 2u);
    // The first server's failure is kept in Asked but is no problem of the whole check, because
    // the second one named a release.
    EXPECT_EQ(check->Problem, "");
}

TEST_F(ManageCheckTest, ReplyWithoutSemicolonGivesNoVersion) {
    Settings settings;
    settings.appName = "NoSemicolon";
    settings.server1 = Server1();
    settings.server2 = nginx.Url("/missing");
    EXPECT_FALSE(RunCheck(settings));
    // Without a semicolon the whole reply counts as the date and the version stays empty. An empty
    // version is no release, so the search goes on to the second server and no server becomes the
    // active one.
    EXPECT_EQ(UpdaterState.ReleaseVersion, "");
    EXPECT_EQ(UpdaterState.ReleaseDate, "no version here");
    EXPECT_EQ(UpdaterState.ActiveServer, "");
    EXPECT_EQ(RequestsTo("/missing/", 1), 1u);
    // What each server answered, for the log: a line that tells why nothing happened.
    const std::string asked1 = Server1() + "/update.php?request=1&appli_name=NoSemicolon";
    const std::string asked2 =
        nginx.Url("/missing") + "/update.php?request=1&appli_name=NoSemicolon";
    ASSERT_EQ(check->Asked.size(), 2u);
    EXPECT_EQ(check->Asked[0], asked1 + ": the reply names no release (\"version;date\" expected)");
    // Position 0 means that the line starts with the address asked. The wording after it is left
    // open, except that the status 404 has to appear.
    EXPECT_EQ(check->Asked[1].find(asked2 + ": "), 0u) << check->Asked[1];
    EXPECT_NE(check->Asked[1].find("404"), std::string::npos) << check->Asked[1];
    // The problem joins the lines of both servers in the order they were asked, separated by a
    // semicolon and a blank.
    EXPECT_EQ(check->Problem, "no release found: " + check->Asked[0] + "; " + check->Asked[1]);
}

TEST_F(ManageCheckTest, ValuesTravelUnencodedExceptBlanks) {
    Settings settings;
    // The blank becomes %20, while "&" and "#" go out as they are. A server therefore reads the
    // name as "My App" and takes the rest for something else.
    settings.appName = "My App&x#y";
    settings.server1 = Server1();
    EXPECT_TRUE(RunCheck(settings));
    EXPECT_EQ(UpdaterState.ReleaseVersion, "2.0");
    // The reply is split at its first semicolon, so a second one directly after it stays as the
    // first character of the date.
    EXPECT_EQ(UpdaterState.ReleaseDate, ";spaced");
    EXPECT_EQ(RequestsTo("/s1/update.php?request=1&appli_name=My%20App&x#y HTTP/1.1", 1), 1u);
}

TEST_F(ManageCheckTest, SilentFirstServerEndsAtTheTimeLimitAndTheSecondIsAskedOnANewSession) {
    FaultServer slow;
    Settings settings;
    settings.server1 = slow.Url("/late");  // answers after five seconds
    settings.server2 = Server2();
    // One second is well below the five that the server takes, so the first request can end only
    // by the time limit.
    settings.timeout = 1;

    const auto start = Clock::now();
    const double cpuBefore = ProcessCpuSeconds();
    EXPECT_TRUE(RunCheck(settings));
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    const std::chrono::duration<double> wall = Clock::now() - start;

    // The lower bound shows that the limit was really waited out. The upper one lies below five
    // seconds, so the late answer cannot have been awaited.
    EXPECT_GE(wall.count(), 0.9);
    EXPECT_LT(wall.count(), 4.0);
    // CPU time may reach a quarter of the elapsed time: a check that took 1.2 s may use up to 0.3
    // s. A loop that polls without sleeping would use about as much as the elapsed time.
    EXPECT_LT(cpu, 0.25 * wall.count()) << "the waits must sleep, not spin";
    EXPECT_EQ(UpdaterState.ActiveServer, Server2());
    // The silent server got a single request, so running into the time limit does not lead to
    // another try there.
    EXPECT_EQ(slow.RequestLines().size(), 1u);
    EXPECT_EQ(RequestsTo("/s2/", 1), 1u);
    // The state has to hold the session opened for the second server by now, since the time limit
    // closed the first.
    EXPECT_FALSE(UpdaterState.InternetSession->IsClosed());
}

// A limit on the wait for the next byte does not help here if it is longer than half a second, as
// a byte arrives that often. The whole reply would take 50000 seconds, so the deadline for the
// complete reply has to end it.
TEST_F(ManageCheckTest, DrippingFirstServerEndsAtTheReplyDeadlineAndTheSecondIsAsked) {
    // The fault server answers at once, then sends its 100000 bytes one every half second.
    FaultServer dripping;
    Settings settings;
    settings.server1 = dripping.Url("/drip");
    settings.server2 = Server2();

    const auto start = Clock::now();
    // The deadline is cut to two seconds for this test; the bound of six below leaves room for
    // asking the second server.
    EXPECT_TRUE(RunCheck(settings, std::chrono::seconds(2)));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(6));
    EXPECT_EQ(UpdaterState.ActiveServer, Server2());
    EXPECT_EQ(UpdaterState.ReleaseVersion, "2.0");
}

TEST_F(ManageCheckTest, EndingTheCheckClosesItsSessionAndFreesWhatItMade) {
    Settings settings;
    settings.server1 = Server1();
    EXPECT_TRUE(RunCheck(settings));
    // A weak pointer watches the session without keeping it alive, so it can show later whether
    // any owner is left.
    const std::weak_ptr<HttpSession> session = check->Session;
    ASSERT_FALSE(session.expired());
    EXPECT_FALSE(session.lock()->IsClosed());

    // Destroying the check closes the session but does not free it, because UpdaterState still
    // shares it. That owner is needed for the next line and is released after it; only then can
    // the weak pointer expire.
    check.reset();
    EXPECT_TRUE(UpdaterState.InternetSession->IsClosed());
    UpdaterState.InternetSession.reset();
    EXPECT_TRUE(session.expired()) << "the fetch or its workers still hold the session";
}

TEST_F(ManageCheckTest, UnreachableFirstServerLeadsToTheSecond) {
    Settings settings;
    // The top-level domain "invalid" is reserved and never resolves, so the failure comes from the
    // name lookup and needs no server.
    settings.server1 = "http://update-server.invalid";
    settings.server2 = Server2();
    EXPECT_TRUE(RunCheck(settings));
    EXPECT_EQ(UpdaterState.ActiveServer, Server2());
}

TEST_F(ManageCheckTest, NoServerAnswersGivesFalse) {
    Settings settings;
    settings.server1 = "";  // cannot be opened
    settings.server2 = "";
    EXPECT_FALSE(RunCheck(settings));
    EXPECT_TRUE(nginx.RequestLines().empty());
    EXPECT_EQ(UpdaterState.ActiveServer, "");
    // Only the start of the text is fixed; the message may go on after it.
    EXPECT_EQ(check->Problem.find("no update server is set"), 0u) << check->Problem;
}

TEST_F(ManageCheckTest, CheckingSwitchedOffOpensNoSession) {
    Settings settings;
    settings.server1 = Server1();
    settings.checkRelease = 0;
    EXPECT_FALSE(RunCheck(settings));
    // With the check switched off the method returns before it opens a session, so even a usable
    // server address causes no traffic.
    EXPECT_FALSE(UpdaterState.InternetSession);
    EXPECT_TRUE(nginx.RequestLines().empty());
}

TEST_F(ManageCheckTest, NamedProxyGetsTheCredentialsAndOneProbePerSession) {
    TinyProxy proxy("warden", "open-sesame");
    FaultServer slow;
    Settings settings;
    // Access type 3 selects the named proxy, the one kind of access that makes a probe when a
    // session is opened.
    settings.openType = 3;
    settings.proxy = proxy.Address();
    settings.login = "warden";
    settings.password = "open-sesame";
    settings.server1 = slow.Url("/late");
    settings.server2 = Server2();
    settings.timeout = 1;
    EXPECT_TRUE(RunCheck(settings));
    EXPECT_EQ(UpdaterState.ActiveServer, Server2());
    // Two sessions were opened: the first one was closed by the time limit.
    EXPECT_EQ(RequestsTo("/s2/", 1), 1u);  // logged after both probes
    EXPECT_EQ(RequestsTo("/probe", 2), 2u);

    // Clears the server and release found by the first run, so the second run with the wrong
    // password starts from nothing.
    UpdaterState = TUpdaterState{};
    settings.password = "wrong";
    settings.server1 = Server1();
    EXPECT_FALSE(RunCheck(settings));  // the proxy refuses every request
    // Neither the proxy nor the check goes round the refusal: no request for the first server
    // reaches nginx.
    EXPECT_EQ(RequestsTo("/s1/", 0), 0u);
}

// The check of a newer release's signed share comes from the caller; with a publisher key set
// and nothing to check the share with, no release is offered, since no share can be trusted.
TEST_F(ManageCheckTest, WithAPublisherKeyTheShareCheckTheCallerHandsInDecides) {
    struct Case {
        const char* name;
        std::optional<RolloutShare> share;  // none: no check handed in
        int number;
        bool offered;
        std::string problem;
    };
    // A share of p percent covers the rollout numbers below p * 100. At 10% the limit is 1000, so
    // 999 is the last number inside and 1000 the first one outside. The two cases before that are
    // refused whatever the number is.
    const Case cases[] = {
        {"nothing checks the share", std::nullopt, 0, false,
         "release 1.1 refused: its rollout share cannot be checked here"},
        {"a share that does not verify", RolloutShare{0, "forged"}, 0, false,
         "release 1.1 refused: forged"},
        {"inside the share", RolloutShare{10, ""}, 999, true, ""},
        {"outside the share", RolloutShare{10, ""}, 1000, false,
         "release 1.1 is offered to 10% of installations so far; this one (rollout number "
         "1000) is not among them yet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterState = TUpdaterState{};
        // The number is put in place before the check runs, so the outcome depends on the table
        // and not on chance.
        WriteFile(dir / kRolloutNumberFileName, std::to_string(c.number) + "\n");
        std::vector<std::string> asked;
        // Without this a case that hands in no check would run with the function of the case
        // before it.
        shareOf = nullptr;
        if (c.share)
            shareOf = [&](const std::string& signature, const std::string& appName,
                          const std::string& version, const std::string& channel,
                          const std::string& keys) {
                asked = {signature, appName, version, channel, keys};
                return *c.share;
            };
        Settings settings;
        settings.server1 = Server1();
        settings.publicKey = "PUBLISHER";
        EXPECT_EQ(RunCheck(settings), c.offered);
        EXPECT_EQ(check->Problem, c.problem);
        // What request 4 served, for the release and the installation's channel and keys.
        if (c.share) {
            // The application name and the channel "stable" are the defaults of the settings, as
            // this test sets neither. The release reply and the signature have the same text here,
            // since the server gives one answer to both requests.
            EXPECT_EQ(asked, (std::vector<std::string>{"1.1;03/01/2008", "Newer", "1.1", "stable",
                                                       "PUBLISHER"}));
        }
    }
}

// A start outside a share remembers the verdict, so the next start with the very same
// signature bytes for the very same release decides without the signature code; anything
// else checks again.
TEST_F(ManageCheckTest, AVerdictOutsideTheShareDecidesTheNextStartWithTheSameSignature) {
    // The update server answers from files the test changes between starts.
    TempDir replies;
    // The query picks the file: request=1&appli_name=Newer is answered from 1/Newer, request 4
    // from 4/Newer, and a missing file gives 404. Other arguments such as the channel do not
    // change the answer, so a change of channel reaches the check with the same bytes.
    NginxServer site("    default_type text/plain;\n    location = /update.php {\n      root " +
                     PeerPath(replies.Path()) +
                     ";\n      try_files /$arg_request/$arg_appli_name =404;\n    }\n");
    // Writes the release reply and its signature together, so a start never meets a release with
    // the signature of an earlier case.
    const auto serve = [&](const std::string& app, const std::string& release,
                           const std::string& signature) {
        WriteFile(replies / ("1/" + app), release + ";18/12/2026");
        WriteFile(replies / ("4/" + app), signature);
    };
    struct Start {
        std::string app = "Newer";
        std::string key = "PUBLISHER";
        std::string channel;  // none: the setting is absent
        int number = 5000;
    };
    int percent = 10;  // what the signature check finds
    int checks = 0;    // calls of the signature check since the last start
    // Counts its calls and reads the percentage through a reference, so a later change of percent
    // takes effect without handing in a new function.
    shareOf = [&](const std::string&, const std::string&, const std::string&, const std::string&,
                  const std::string&) {
        ++checks;
        return RolloutShare{percent, ""};
    };
    const std::string verdictFile = dir / kOutsideShareFileName;
    // Does the work of RunCheck itself, because the channel has to be written into the settings
    // file after the installation is made and before the check reads it. The verdict file is left
    // alone, which lets one start find what the previous one kept.
    const auto start = [&](const Start& s) {
        UpdaterState = TUpdaterState{};
        checks = 0;
        WriteFile(dir / kRolloutNumberFileName, std::to_string(s.number) + "\n");
        Settings settings;
        settings.appName = s.app;
        settings.server1 = site.Url("");
        settings.publicKey = s.key;
        WriteInstallation(settings);
        if (!s.channel.empty()) {
            const std::string exe = ExeFileName();
            // The settings file has the program's name with its last extension replaced: tool.exe
            // gives tool.ini. A name without a dot is kept whole, as substr up to npos takes all
            // of it.
            const std::string ini = dir / (exe.substr(0, exe.find_last_of('.')) + ".ini");
            std::string text = ReadFile(ini);
            // The line goes in front of the "[server]" heading and so belongs to the section
            // before it. If the heading were missing, insert would throw.
            text.insert(text.find("[server]"), "channel=" + s.channel + "\n");
            WriteFile(ini, text);
        }
        TManageCheck::Environment environment;
        environment.exeFolder = [this] { return InstallDir(); };
        environment.probeUrl = ProbeUrl();
        check = std::make_unique<TManageCheck>(environment);
        check->RolloutShareOf = shareOf;
        return check->IsNewReleaseAvailable();
    };
    const std::string outside =
        "release 1.1 is offered to 10% of installations so far; this one (rollout number 5000) "
        "is not among them yet";

    struct Case {
        const char* name;
        std::function<void(Start&)> change;  // between the first start and the second
        bool checkedAgain;
    };
    // Each case changes one part of the question or the kept file itself. Only the first case
    // changes nothing, and it is the only one allowed to skip the signature check.
    const Case cases[] = {
        {"the same signature bytes", [](Start&) {}, false},
        {"other signature bytes", [&](Start&) { serve("Newer", "1.1", "signature B"); }, true},
        {"another version", [&](Start&) { serve("Newer", "1.2", "signature A"); }, true},
        {"another channel", [](Start& s) { s.channel = "beta"; }, true},
        {"another key", [](Start& s) { s.key = "ROTATED"; }, true},
        {"another application", [&](Start& s) {
             serve("Other", "1.1", "signature A");
             s.app = "Other";
         }, true},
        {"a damaged verdict", [&](Start&) { WriteFile(verdictFile, "Renew_Warden outside"); },
         true},
        {"a verdict that names a share with this number inside",
         [&](Start&) {
             std::string text = ReadFile(verdictFile);
             // 11 is the length of "percent 10" with its line break. At 60% the numbers below 6000
             // are inside, so 5000 would be too: the file then no longer says "outside" for this
             // installation and must not decide.
             text.replace(text.find("percent 10\n"), 11, "percent 60\n");
             WriteFile(verdictFile, text);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a kept verdict the first start of every case has to check the signature,
        // whatever the previous case left. Removing a file that does not exist is no error.
        std::filesystem::remove(verdictFile);
        serve("Newer", "1.1", "signature A");
        Start s;
        EXPECT_FALSE(start(s));
        EXPECT_EQ(checks, 1);
        EXPECT_EQ(check->Problem, outside);
        ASSERT_TRUE(FileExists(verdictFile));

        c.change(s);
        // The result is not looked at; what counts is whether the signature check was called.
        start(s);
        EXPECT_EQ(checks, c.checkedAgain ? 1 : 0);
        EXPECT_EQ(check->ShareFromKeptVerdict, !c.checkedAgain);
        if (!c.checkedAgain) {
            EXPECT_EQ(check->Problem, outside);
            // The percentage comes from the kept verdict here, since the signature check that
            // would return it was not called.
            EXPECT_EQ(check->RolloutPercent, 10);
        }
    }

    // Inside the share nothing is remembered: every start checks.
    std::filesystem::remove(verdictFile);
    serve("Newer", "1.1", "signature A");
    Start inside;
    inside.number = 999;
    // The second pass shows that an offered release leaves nothing behind that would spare the
    // next start its check.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(start(inside));
        EXPECT_EQ(checks, 1);
        EXPECT_FALSE(FileExists(verdictFile));
    }

    // Widening the share signs anew: the new bytes are checked, the release is offered and
    // the verdict goes.
    EXPECT_FALSE(start(Start{}));
    ASSERT_TRUE(FileExists(verdictFile));
    // The bytes have to change together with the percentage. With the old signature the kept
    // verdict would decide, and the new share of 60% would go unseen.
    serve("Newer", "1.1", "signature B, 60%");
    percent = 60;
    // 60% covers the numbers below 6000, so 5000 is inside now. The verdict file from the start
    // before must be gone afterwards.
    EXPECT_TRUE(start(Start{}));
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(check->RolloutPercent, 60);
    EXPECT_FALSE(FileExists(verdictFile));
}
