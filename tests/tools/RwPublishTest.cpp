// rw-publish as a publisher runs it: keys that minisign and the updater's signature check
// accept both ways, a published site served by nginx with the configuration the tool writes,
// and bad input that leaves the site as it was.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestPeers.h"
#include "ReleaseFixtures.h"
#include "platform/HttpUrl.h"
#include "updateclient/UpdateProtocol.h"
#include "release/ReleaseSignature.h"
#include "upgrade/ActionList.h"

namespace {

using namespace test;


// Goes to --date and comes back unchanged in the answer to request 1, after the version and a
// semicolon: "1.1;15/12/2026".
const std::string kDate = "15/12/2026";

// What one run of rw-publish gave. The status stays -1 until a command has run, so an unused value
// cannot pass for success.
struct Ran {
    int status = -1;
    std::string output;
};

// Runs rw-publish in a session of its own, so it never finds a terminal to ask on; the
// password, when given, comes through RW_PUBLISH_PASSWORD.
Ran Publish(const std::string& arguments, const std::string& password = {},
            bool unprivileged = false) {
    // setsid -w waits for the program and hands on its exit status. Without a password, env -u
    // removes an RW_PUBLISH_PASSWORD that the test's own environment may hold; otherwise a test
    // that expects none would depend on who runs it.
    std::string command = "setsid -w env ";
    command += password.empty() ? "-u RW_PUBLISH_PASSWORD "
                                : "RW_PUBLISH_PASSWORD=" + Quote(password) + " ";
    // Changing to nobody takes root, so callers ask for it only when the test itself runs as root.
    // The groups are dropped too, or root's groups might still open files that nobody may not
    // read.
    if (unprivileged) command += "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
    command += Quote(RW_PUBLISH) + " " + arguments + " </dev/null";
    Ran ran;
    ran.status = RunCommand(command, &ran.output);
    return ran;
}

std::string KeyLineOf(const std::string& pubFile) {
    const std::string text = ReadText(pubFile);
    // Skips the comment line of a .pub file and returns the key line without its newline. In a
    // text without a newline, npos + 1 wraps to 0 and the whole text comes back.
    const std::size_t start = text.find('\n') + 1;
    return text.substr(start, text.find('\n', start) - start);
}

// A small release and its description below one scratch folder.
struct Release {
    // Must stay the first member: folder and notes are initialised from it, in the order of
    // declaration.
    Scratch dir;
    std::string folder = dir / "release";
    std::string notes = dir / "notes.rtf";

    Release() {
        WriteText(folder + "/bin/sample-app", "#!/bin/sh\necho 1.1\n", 0755);
        WriteText(folder + "/data/readme.txt", "new data\n");
        WriteText(notes, "{\\rtf1\\ansi What is new in 1.1\\par}");
    }

    // Builds the pack command line without running it, so tests can change one part at a time. The
    // text in extra goes in unquoted, since it may hold several options, and a non-empty from
    // packs another folder in place of the sample release.
    std::string PackArguments(const std::string& key, const std::string& site,
                              const std::string& version = "1.1", const std::string& extra = {},
                              const std::string& from = {}) const {
        return "pack --app 'Sample App' --version " + Quote(version) + " --date " + Quote(kDate) +
               " --notes " + Quote(notes) + " --key " + Quote(key) +
               " --download-server http://127.0.0.1:9 " + extra + " " +
               Quote(from.empty() ? folder : from) + " -o " + Quote(site);
    }
};

// Holds for a release in one archive; a split one has names such as sample-app-1.1-part1.zip. The
// application "Sample App" has the folder and file name sample-app.
std::string ArchiveOf(const std::string& site, const std::string& version) {
    return site + "/sample-app/releases/" + version + "/sample-app-" + version + ".zip";
}

// HTTP status and body of a GET.
std::pair<int, std::string> Get(const std::string& url, const Scratch& scratch) {
    std::string status;
    const std::string body = scratch / "body";
    // The body of an earlier request goes first, because curl may write no file when a request
    // fails and the old answer would then be read as the new one.
    std::filesystem::remove(body);
    RunCommand("curl -s -o " + Quote(body) + " -w '%{http_code}' " + Quote(url), &status);
    // curl prints 000 when no HTTP answer came, which becomes status 0 and matches none of the
    // expected codes.
    return {std::atoi(status.c_str()), ReadText(body)};
}

TEST(RwPublish, KeygenKeyWorksWithMinisignAndTheUpdater) {
    Release release;
    Scratch dir;
    const Ran keygen = Publish("keygen -o " + Quote(dir / "publisher"), "correct horse");
    ASSERT_EQ(keygen.status, 0) << keygen.output;
    const std::string key = KeyLineOf(dir / "publisher.pub");
    EXPECT_NE(keygen.output.find(key + "\n"), std::string::npos) << keygen.output;
    // The mask leaves only the permission bits: the secret key may be read and written by its
    // owner and by nobody else.
    EXPECT_EQ(ModeOf(dir / "publisher.key") & 0777, 0600u);

    // minisign opens the encrypted secret key with the same password.
    WriteText(dir / "note.txt", "signed by minisign\n");
    std::string output;
    ASSERT_EQ(RunCommand("echo 'correct horse' | minisign -S -s " + Quote(dir / "publisher.key") +
                             " -m " + Quote(dir / "note.txt"),
                         &output),
              0)
        << output;
    EXPECT_EQ(RunCommand("minisign -V -p " + Quote(dir / "publisher.pub") + " -m " +
                             Quote(dir / "note.txt"),
                         &output),
              0)
        << output;

    const std::string site = dir / "site";
    const Ran pack = Publish(release.PackArguments(dir / "publisher.key", site), "correct horse");
    ASSERT_EQ(pack.status, 0) << pack.output;
    const std::string archive = ArchiveOf(site, "1.1");
    // Here minisign gets the key line itself through -P, the same text an installation holds as
    // its trusted key. The signature's comment, which names application and version, must show up
    // in what minisign prints.
    EXPECT_EQ(RunCommand("minisign -V -P " + Quote(key) + " -m " + Quote(archive), &output), 0)
        << output;
    EXPECT_NE(output.find("app:Sample App\tversion:1.1"), std::string::npos) << output;
    // The same archive, signature and key go through the updater's own check, so keygen and pack
    // are tested against both readers of the format.
    const auto verdict = VerifyReleaseArchive(archive, "sample-app-1.1.zip", key);
    EXPECT_TRUE(verdict.Verified) << verdict.Message;

    // Verifying needs only the public key, so the runs below give no password.
    const std::string verifyArguments =
        "verify " + Quote(site + "/sample-app") + " --key " + Quote(dir / "publisher.pub");
    const Ran verified = Publish(verifyArguments);
    EXPECT_EQ(verified.status, 0) << verified.output;
    EXPECT_NE(verified.output.find("request3.ini: signed for Sample App 1.1"), std::string::npos)
        << verified.output;
    // An altered archive, then an altered action list, each fail the check.
    const std::string original = ReadText(archive);
    WriteText(archive, original + "tail");
    const Ran altered = Publish(verifyArguments);
    EXPECT_EQ(altered.status, 1);
    EXPECT_NE(altered.output.find("does not match"), std::string::npos) << altered.output;
    // The archive is put back first, so that the failure below can come only from the action list.
    WriteText(archive, original);
    const std::string list = site + "/sample-app/request3.ini";
    // The added section would have the updater delete a file. The text before it is unchanged, so
    // the check must cover the list to its end.
    WriteText(list, ReadText(list) + "[files_to_delete]\nfile1=important.dat\n");
    const Ran alteredList = Publish(verifyArguments);
    EXPECT_EQ(alteredList.status, 1);
    EXPECT_NE(alteredList.output.find("The signature of \"request3.ini\" does not match"),
              std::string::npos)
        << alteredList.output;
}

TEST(RwPublish, MinisignKeysPublish) {
    Release release;
    Scratch dir;
    std::string output;
    // -W makes a secret key without a password. The locked key below gets its password twice on
    // standard input, once to set it and once to confirm it.
    ASSERT_EQ(RunCommand("minisign -G -W -p " + Quote(dir / "plain.pub") + " -s " +
                             Quote(dir / "plain.key"),
                         &output),
              0)
        << output;
    ASSERT_EQ(RunCommand("printf 'pw\\npw\\n' | minisign -G -p " + Quote(dir / "locked.pub") +
                             " -s " + Quote(dir / "locked.key"),
                         &output),
              0)
        << output;

    const struct {
        std::string name, version, password;
    } keys[] = {{"plain", "1.1", ""}, {"locked", "1.2", "pw"}};
    for (const auto& key : keys) {
        SCOPED_TRACE(key.name);
        // A site for each key: pack refuses a key that did not sign the release a site offers now,
        // so the second key could not follow the first in the same site.
        const std::string site = dir / ("site-" + key.name);
        const Ran pack = Publish(
            release.PackArguments(dir / (key.name + ".key"), site, key.version), key.password);
        ASSERT_EQ(pack.status, 0) << pack.output;
        const std::string archive = ArchiveOf(site, key.version);
        const std::string line = KeyLineOf(dir / (key.name + ".pub"));
        const auto verdict = VerifyReleaseArchive(archive, "release", line);
        EXPECT_TRUE(verdict.Verified) << verdict.Message;
        EXPECT_EQ(RunCommand("minisign -V -P " + Quote(line) + " -m " + Quote(archive), &output), 0)
            << output;
    }
}

TEST(RwPublish, PublishedSiteAnswersTheUpdatersRequests) {
    Release release;
    // A file that does not compress, so the release needs two archives of at most 1 MB.
    WriteText(release.folder + "/lib/big.bin", RandomBytes(1536 * 1024, 7));
    Scratch dir;
    const std::string site = dir / "site";
    ASSERT_EQ(Publish("keygen --no-password -o " + Quote(dir / "k")).status, 0);
    // Every option here has its counterpart in the checks of the parsed action list further down.
    // The extra --download-server comes on top of the one PackArguments gives and becomes the
    // second server.
    const Ran pack = Publish(release.PackArguments(
        dir / "k.key", site, "1.1",
        "--split-mb 1 --save '*.dll' --delete-file old.dll --delete-folder obsolete "
        "--self-update --retries 2 --save-keep 5 --keep '*.cfg' --keep data/user.db "
        "--download-server http://mirror.example.com/"));
    ASSERT_EQ(pack.status, 0) << pack.output;
    const std::string actionList = ReadText(site + "/sample-app/request3.ini");
    // nginx with the example configuration as written, only its port changed.
    std::string example = ReadText(site + "/nginx.conf.example");
    const int port = FreeLoopbackPort();
    const std::size_t listen = example.find("listen 80;");
    // Checked before the replace, which would throw on npos; this way a changed example is
    // reported as a plain test failure.
    ASSERT_NE(listen, std::string::npos);
    example.replace(listen, 10, "listen 127.0.0.1:" + std::to_string(port) + ";");
    // The root as the publisher sets it: the example names no folder of this machine.
    const std::string root = "root \"/var/www/site\";";
    ASSERT_NE(example.find(root), std::string::npos) << example;
    example.replace(example.find(root), root.size(), "root " + Quote(site) + ";");
    Scratch nginxDir;
    WriteText(nginxDir / "logs/.keep", "");
    // The example goes inside an http block of the test's own, with one foreground process and
    // relative paths below nginxDir, so nginx needs no system folder for its logs and temporary
    // files.
    WriteText(nginxDir / "nginx.conf",
              "daemon off;\nmaster_process off;\npid nginx.pid;\nerror_log logs/error.log;\n"
              "events { worker_connections 64; }\nhttp {\n access_log off;\n"
              " client_body_temp_path tmp; proxy_temp_path tmp; fastcgi_temp_path tmp;\n"
              " uwsgi_temp_path tmp; scgi_temp_path tmp;\n" +
                  example + "}\n");
    ChildProcess nginx({"/usr/sbin/nginx", "-p", nginxDir.Path(), "-c", nginxDir / "nginx.conf"});
    ASSERT_TRUE(WaitForPort(port)) << ReadText(nginxDir / "logs/error.log");

    // The requests as the updater sends them.
    const std::string server = "http://127.0.0.1:" + std::to_string(port);
    // Builds the address with the updater's own functions, so a disagreement between its requests
    // and the nginx mapping shows here. The "1.0" stands for the installed version, and the
    // encoding takes care of the space in "Sample App".
    const auto request = [&](int number, const std::string& appName) {
        return EncodeForRequestLine(
            UpdateRequestUrl(server, "/update.php", static_cast<UpdateRequest>(number), appName,
                             "1.0"));
    };
    Scratch downloads;
    EXPECT_EQ(Get(request(1, "Sample App"), downloads),
              std::make_pair(200, std::string("1.1;") + kDate));
    EXPECT_EQ(Get(request(2, "Sample App"), downloads),
              std::make_pair(200, ReadText(release.notes)));
    // Compared byte for byte with the published file. The signature covers these bytes, so a
    // server that altered them would make the updater refuse the list.
    EXPECT_EQ(Get(request(3, "Sample App"), downloads), std::make_pair(200, actionList));
    // An application the site does not hold gets 404, not the answer of another one. A request
    // number without a file, 5 below, ends the same way.
    EXPECT_EQ(Get(request(1, "Other App"), downloads).first, 404);
    // Request 4: the action list's signature, which minisign itself accepts, bound to the
    // application and the version.
    const auto signature = Get(request(4, "Sample App"), downloads);
    EXPECT_EQ(signature, std::make_pair(200, ReadText(site + "/sample-app/request3.ini.minisig")));
    std::string verified;
    // -x names the signature file, and -p the public key file that keygen wrote for this site.
    EXPECT_EQ(RunCommand("minisign -V -p " + Quote(dir / "k.pub") + " -m " +
                             Quote(site + "/sample-app/request3.ini") + " -x " +
                             Quote(site + "/sample-app/request3.ini.minisig"),
                         &verified),
              0)
        << verified;
    EXPECT_NE(verified.find("\tapp:Sample App\tversion:1.1\tactionlist"), std::string::npos)
        << verified;
    EXPECT_EQ(Get(request(5, "Sample App"), downloads).first, 404);
    EXPECT_EQ(Get(server + "/sample-app/appli_name.txt", downloads).first, 404);

    // The updater's own reader finds what was asked for.
    Scratch installation;
    // Takes the list through the steps of an installation: stored under the name the updater uses,
    // then read back by its parser.
    ASSERT_TRUE(StoreActionList(installation.Path(), actionList));
    const TActionList list = ReadActionListFile(installation / kActionListFileName);
    EXPECT_EQ(list.DownloadServer1, "http://127.0.0.1:9");
    // The address was given with a slash at the end and is stored without one. DownloadDir begins
    // with a slash, so server and folder join without doubling it.
    EXPECT_EQ(list.DownloadServer2, "http://mirror.example.com");
    EXPECT_EQ(list.DownloadDir, "/sample-app/releases/1.1");
    EXPECT_EQ(list.ReleaseFiles,
              (std::vector<std::string>{"sample-app-1.1-part1.zip", "sample-app-1.1-part2.zip"}));
    EXPECT_EQ(list.DownloadRetries, 2);
    EXPECT_EQ(list.SavePaths, std::vector<std::string>{"*.dll"});
    EXPECT_EQ(list.SaveKeep, 5);
    EXPECT_EQ(list.KeepMasks, (std::vector<std::string>{"*.cfg", "data/user.db"}));
    EXPECT_EQ(list.FilesToDelete, std::vector<std::string>{"old.dll"});
    EXPECT_EQ(list.FoldersToDelete, std::vector<std::string>{"obsolete"});
    // Set by --self-update. CheckShortcuts stays false because no option asked for it.
    EXPECT_TRUE(list.ReplaceUpdater);
    EXPECT_FALSE(list.CheckShortcuts);
    // The count is asserted before the loop indexes the digests. Entry i of ReleaseDigests belongs
    // to entry i of ReleaseFiles, so the two lists must have the same length and order.
    ASSERT_EQ(list.ReleaseDigests.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(list.ReleaseDigests[i],
                  FileDigestOf(site + "/sample-app/releases/1.1/" + list.ReleaseFiles[i]));

    // Each archive downloads from where the action list points.
    for (const char* name : {"sample-app-1.1-part1.zip", "sample-app-1.1-part2.zip"}) {
        SCOPED_TRACE(name);
        const std::string published = site + "/sample-app/releases/1.1/" + name;
        const auto archive = Get(server + list.DownloadDir + "/" + name, downloads);
        EXPECT_EQ(archive.first, 200);
        // EXPECT_TRUE on the comparison keeps a failure short; EXPECT_EQ would print both
        // archives, up to a megabyte of binary data each.
        EXPECT_TRUE(archive.second == ReadText(published));
        const auto signature =
            Get(server + "/sample-app/releases/1.1/" + name + ".minisig", downloads);
        EXPECT_EQ(signature, std::make_pair(200, ReadText(published + ".minisig")));
        std::string output;
        // Each part must be a complete zip file that can be tested alone, not a slice of one
        // larger archive.
        EXPECT_EQ(RunCommand("unzip -tq " + Quote(published), &output), 0) << output;
    }

    // serve runs nginx in the foreground with the same mapping and ends on SIGTERM.
    const int servePort = FreeLoopbackPort();
    std::string served;
    // The loop tries for about 10 seconds (100 times 0.1 s), and curl -f accepts only a successful
    // answer, which is printed once. After SIGTERM the wait yields serve's own exit status, and
    // the last curl must fail to connect. The backslash before & keeps the shell from ending the
    // address there.
    const std::string script =
        Quote(RW_PUBLISH) + " serve " + Quote(site) + " --port " + std::to_string(servePort) +
        " --link /cgi/check >/dev/null & pid=$!; url=http://127.0.0.1:" +
        std::to_string(servePort) +
        "/cgi/check?request=1\\&appli_name=Sample%20App; "
        "for i in $(seq 100); do curl -sf \"$url\" && break; sleep 0.1; done; echo; "
        "kill -TERM $pid; wait $pid; echo \"status $?\"; "
        "curl -s \"$url\" >/dev/null || echo stopped";
    RunCommand("bash -c " + Quote(script), &served);
    // Three lines show the whole course: the answer to request 1 through the address given by
    // --link, a clean end with status 0, and a port that no longer answers.
    EXPECT_EQ(served, "1.1;" + kDate + "\nstatus 0\nstopped\n");
}

TEST(RwPublish, AnEditedNginxExampleIsKeptAndNoneNamesAFolderOfThisMachine) {
    Release release;
    Scratch dir;
    const std::string site = dir / "site";
    ASSERT_EQ(Publish("keygen --no-password -o " + Quote(dir / "k")).status, 0);
    ASSERT_EQ(Publish(release.PackArguments(dir / "k.key", site, "1.1")).status, 0);
    const std::string example = site + "/nginx.conf.example";
    // The scratch folder's path stands for the publisher's machine: the example must not contain
    // it, although the site was packed there.
    EXPECT_EQ(ReadText(example).find(dir.Path()), std::string::npos) << ReadText(example);

    // Unedited, it is rewritten for a second application.
    const auto packOther = [&](const std::string& app, const std::string& version) {
        // Packs the same files under another application name into the same site. Each new
        // application changes the configuration the site needs, which gives pack a reason to write
        // the example again.
        return Publish("pack --app " + Quote(app) + " --version " + version + " --date d --notes " +
                       Quote(release.notes) + " --key " + Quote(dir / "k.key") +
                       " --download-server http://h " + Quote(release.folder) + " -o " +
                       Quote(site));
    };
    ASSERT_EQ(packOther("Other", "1.0").status, 0);
    EXPECT_NE(ReadText(example).find("\"other\";"), std::string::npos);
    // An example nobody edited is replaced in place, so there is no second file beside it.
    EXPECT_FALSE(Exists(example + ".new"));

    // Edited, it stays; the configuration for the site as it is now goes beside it.
    std::string edited = ReadText(example);
    // A changed port stands for the publisher's edit. The next pack must notice it, leave the file
    // byte for byte as it is and say so.
    edited.replace(edited.find("listen 80;"), 10, "listen 8080;");
    WriteText(example, edited);
    const Ran third = packOther("Third", "1.0");
    ASSERT_EQ(third.status, 0) << third.output;
    EXPECT_EQ(ReadText(example), edited);
    EXPECT_NE(third.output.find("is kept as you edited it"), std::string::npos) << third.output;
    const std::string fresh = ReadText(example + ".new");
    // The file beside the edited one already knows the application just added, so the publisher
    // can carry the new part over. It must be as free of local paths as the example itself.
    EXPECT_NE(fresh.find("\"third\";"), std::string::npos);
    EXPECT_EQ(fresh.find(dir.Path()), std::string::npos);
}

TEST(RwPublish, AStoppedPackLeavesNothingAndALaterPackRemovesWhatACrashLeft) {
    Release release;
    Scratch dir;
    const std::string site = dir / "site";
    ASSERT_EQ(Publish("keygen --no-password -o " + Quote(dir / "k")).status, 0);
    ASSERT_EQ(Publish(release.PackArguments(dir / "k.key", site, "1.1")).status, 0);
    // Taken after 1.1 is complete; the stopped pack of 1.2 must leave the site with exactly this
    // listing.
    const std::string before = TreeListing(site);

    // Enough that does not compress for the pack to take a while; SIGTERM once its hidden
    // folder is there.
    WriteText(release.folder + "/lib/big.bin", "");
    // 64 MiB of random bytes barely shrink, so packing lasts long enough for the signal to arrive
    // in the middle of it.
    RunCommand("head -c 64M /dev/urandom > " + Quote(release.folder + "/lib/big.bin"));
    // The pack runs in the background of one shell, which needs its process number. env replaces
    // itself by the program it starts, so $! is rw-publish and the signal reaches it directly. The
    // loop waits up to about 30 seconds (3000 times 0.01 s) for the hidden folder.
    const std::string script =
        "env -u RW_PUBLISH_PASSWORD " + Quote(RW_PUBLISH) + " " +
        release.PackArguments(dir / "k.key", site, "1.2") +
        " >/dev/null 2>" + Quote(dir / "stderr") + " </dev/null & pid=$!; "
        "for i in $(seq 3000); do ls -d " + Quote(site) + "/.rw-publish-* >/dev/null 2>&1 && break; "
        "sleep 0.01; done; kill -TERM $pid; wait $pid; echo \"status $?\"";
    std::string status;
    RunCommand("bash -c " + Quote(script), &status);
    // A process that SIGTERM simply killed would show 143 (128 + 15). The 130 is the tool's own
    // exit status, so it caught the signal and had the chance to clean up.
    EXPECT_EQ(status, "status 130\n") << ReadText(dir / "stderr");
    EXPECT_NE(ReadText(dir / "stderr").find("stopped; what it had prepared is removed"),
              std::string::npos);
    EXPECT_EQ(TreeListing(site), before);

    // A hidden folder that a killed pack left (no run holds its lock) goes with the next pack.
    WriteText(site + "/.rw-publish-AbCdEf/app/request1.txt", "1.2;d");
    // Without the large file the next pack is quick, and it runs to its end.
    std::filesystem::remove(release.folder + "/lib/big.bin");
    const Ran next = Publish(release.PackArguments(dir / "k.key", site, "1.2"));
    ASSERT_EQ(next.status, 0) << next.output;
    EXPECT_NE(next.output.find("Removed .rw-publish-AbCdEf, which an earlier pack"),
              std::string::npos)
        << next.output;
    EXPECT_FALSE(Exists(site + "/.rw-publish-AbCdEf"));
    // Progress on standard error: a line per archive and delta with its size.
    EXPECT_NE(next.output.find("  sample-app-1.2.zip: "), std::string::npos) << next.output;
    EXPECT_NE(next.output.find("Making the delta from 1.1 ..."), std::string::npos);
}

TEST(RwPublish, VerifyAsksTheDownloadServerAndRemoveDropsAnOldRelease) {
    Release release;
    Scratch dir;
    const std::string site = dir / "site";
    ASSERT_EQ(Publish("keygen --no-password -o " + Quote(dir / "k")).status, 0);
    // What stays the same makes the deltas small.
    WriteText(release.folder + "/lib/same.bin", RandomBytes(256 * 1024, 3));
    for (const char* version : {"1.0", "1.1", "1.2"}) {
        // Only this small file differs between the versions, while same.bin is equal in all three.
        // A delta is then much smaller than the full archive.
        WriteText(release.folder + "/data/readme.txt", std::string("data of ") + version);
        const Ran pack = Publish(release.PackArguments(dir / "k.key", site, version));
        ASSERT_EQ(pack.status, 0) << pack.output;
    }
    const std::string app = site + "/sample-app";
    // Each pack makes deltas from the older releases still in the site: 1.2 has one from 1.0, not
    // only from 1.1. The two files checked here meet different fates in the removal below.
    ASSERT_TRUE(Exists(app + "/releases/1.1/from-1.0.zip"));
    ASSERT_TRUE(Exists(app + "/releases/1.2/from-1.0.zip"));

    // The site served by nginx (through serve), then verified against it, as it is and with
    // a file the server no longer has.
    const int port = FreeLoopbackPort();
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    const std::string verify =
        Quote(RW_PUBLISH) + " verify " + Quote(app) + " --key " + Quote(dir / "k.pub") + " --url ";
    // The first loop takes any answer as a sign of life, a 404 included, as there is no -f. Both
    // verify runs happen while serve is up, and each prints its status into the same output, so
    // the two outcomes can be told apart below.
    const std::string script =
        Quote(RW_PUBLISH) + " serve " + Quote(site) + " --port " + std::to_string(port) +
        " >/dev/null 2>&1 & pid=$!; "
        "for i in $(seq 100); do curl -s " + url + " >/dev/null && break; sleep 0.1; done; " +
        verify + url + " 2>&1; echo \"status $?\"; " +
        verify + url + "/elsewhere 2>&1; echo \"status $?\"; "
        "kill -TERM $pid; wait $pid";
    std::string served;
    RunCommand("bash -c " + Quote(script), &served);
    EXPECT_NE(served.find(url + "/sample-app/releases/1.2/sample-app-1.2.zip (+ .minisig): served"),
              std::string::npos)
        << served;
    EXPECT_NE(served.find("from-1.0.zip (+ .minisig): served"), std::string::npos) << served;
    EXPECT_NE(served.find("status 0\n"), std::string::npos) << served;
    // Below /elsewhere the server has no such files, so the same site fails with the address that
    // was asked and a hint on what to upload. The files on disk are unchanged; only the address
    // differs.
    EXPECT_NE(served.find(url + "/elsewhere/sample-app/releases/1.2/sample-app-1.2.zip answers 404 "
                                "(not found: upload the site's releases/ folder there"),
              std::string::npos)
        << served;
    EXPECT_NE(served.find("status 1\n"), std::string::npos) << served;

    // remove: the offered release is refused; an old one goes with the deltas from it, but
    // the offered release's delta from it stays for installations still there.
    const Ran current = Publish("remove " + Quote(app) + " --version 1.2");
    // The offered release cannot be removed, since the site would then announce a version whose
    // files are gone.
    EXPECT_EQ(current.status, 1);
    EXPECT_NE(current.output.find("publish a newer release first"), std::string::npos);
    const Ran removed = Publish("remove " + Quote(app) + " --version 1.0");
    EXPECT_EQ(removed.status, 0) << removed.output;
    EXPECT_FALSE(Exists(app + "/releases/1.0"));
    // The delta inside 1.1 leads from a removed release to one that is no longer offered, so it
    // goes together with its signature.
    EXPECT_FALSE(Exists(app + "/releases/1.1/from-1.0.zip"));
    EXPECT_FALSE(Exists(app + "/releases/1.1/from-1.0.zip.minisig"));
    // 1.2 is the offered release, and an installation still at 1.0 can take this delta to reach
    // it, so it stays although 1.0 itself is gone.
    EXPECT_TRUE(Exists(app + "/releases/1.2/from-1.0.zip"));
    EXPECT_NE(removed.output.find("installations still at 1.0 take it"), std::string::npos);
    // The site must still verify as a whole: the removal leaves no signature without its file and
    // no file without its signature.
    EXPECT_EQ(Publish("verify " + Quote(app) + " --key " + Quote(dir / "k.pub")).status, 0);
    const Ran again = Publish("remove " + Quote(app) + " --version 1.0");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.output.find("holds no release 1.0"), std::string::npos);
}

TEST(RwPublish, BadInputLeavesTheSiteAsItWas) {
    Release release;
    Scratch dir;
    const std::string site = dir / "site";
    ASSERT_EQ(Publish("keygen --no-password -o " + Quote(dir / "plain")).status, 0);
    ASSERT_EQ(Publish("keygen -o " + Quote(dir / "locked"), "right").status, 0);
    // The starting point for the cases below: 1.5 is offered, signed with the plain key. So 1.6
    // counts as newer, 1.5 as published already, and 1.10 as older, because byte by byte the "1"
    // after the dot comes before "5".
    const Ran first = Publish(release.PackArguments(dir / "plain.key", site, "1.5"));
    ASSERT_EQ(first.status, 0) << first.output;

    // A release with a file nobody but its owner may read, packed by an unprivileged user
    // (root reads everything).
    const std::string unreadable = dir / "unreadable";
    // Mode 0 takes every permission away, even the owner's; only root can still read it. The
    // readable file beside it makes sure the folder itself is not the obstacle.
    WriteText(unreadable + "/data/secret.bin", "secret", 0);
    WriteText(unreadable + "/data/open.txt", "open");
    WriteText(dir / "notes.rtf", "{\\rtf1 notes}");
    const std::string directoryNotes = dir / "folder.rtf";
    // A folder with the ending .rtf passes the test of the file name and fails only when it is
    // read, so the case reaches the later message.
    std::filesystem::create_directories(directoryNotes);
    // Notes the updater would drop: one byte over 16 MiB (sparse, nothing is written).
    const std::string hugeNotes = dir / "huge.rtf";
    // 16 x 1024 x 1024 is 16777216, so this is the smallest size over the limit.
    RunCommand("truncate -s 16777217 " + Quote(hugeNotes));
    // Release folders the updater could not take as they are.
    const std::string linkedOut = dir / "linked-out";
    // Each bad folder starts as a copy of the good release and gets one fault, so a refusal can
    // come only from that fault.
    std::filesystem::copy(release.folder, linkedOut, std::filesystem::copy_options::recursive);
    std::filesystem::create_symlink("/etc/passwd", linkedOut + "/data/passwd");
    const std::string linkedIn = dir / "linked-in";
    std::filesystem::copy(release.folder, linkedIn, std::filesystem::copy_options::recursive);
    std::filesystem::create_symlink("sample-app", linkedIn + "/bin/current");
    const std::string backslashed = dir / "backslashed";
    // On this system the backslash is an ordinary character of a file name, so this is one file
    // called data\readme.txt and not a file in a folder data.
    WriteText(backslashed + "/data\\readme.txt", "a folder to the updater");
    // An installed copy: the updater's settings and log lie beside the application.
    const std::string installed = dir / "installed";
    std::filesystem::copy(release.folder, installed, std::filesystem::copy_options::recursive);
    // The settings and log files are what give an installed copy away. Packed into a release, they
    // would overwrite those of every installation that takes it.
    WriteText(installed + "/Renew_Warden.ini", "[application]\n");
    WriteText(installed + "/Renew_Warden.log", "");
    // A copy taken out of an installation with the updater's backups and list of files in it.
    const std::string backedUp = dir / "backed-up";
    std::filesystem::copy(release.folder, backedUp, std::filesystem::copy_options::recursive);
    WriteText(backedUp + "/.renew-warden-backups/Sample_1.0_save.zip", "a backup");
    const std::string listed = dir / "listed";
    std::filesystem::copy(release.folder, listed, std::filesystem::copy_options::recursive);
    WriteText(listed + "/.renew-warden-files", "renew-warden-files 1\n");
    // The common start of the command lines that leave something out. Folder, site and download
    // server are missing here, so each case adds only the parts it wants present.
    const std::string packOne = "pack --app 'Sample App' --version 1.6 --date d --notes " +
                                Quote(release.notes) + " --key " + Quote(dir / "plain.key") + " ";
    // The process can give up its rights only if it runs as root. An ordinary user is already
    // stopped by mode 0, so the case works without the change.
    const bool asNobody = geteuid() == 0;
    if (asNobody) {
        // nobody must reach everything here but the unreadable file.
        RunCommand("chmod -R a+rwX " + Quote(dir.Path()) + " && chmod 0 " +
                   Quote(unreadable + "/data/secret.bin"));
    }
    // Taken after all the preparation, chmod included, so a difference later can come only from
    // one of the packs below.
    const std::string before = TreeListing(site);

    // Status 2 belongs to a command line that is incomplete, holds an unknown option or has a
    // number out of range; status 1 to a complete command whose input is refused. The message is a
    // part of the output that tells the publisher what to change.
    const struct {
        const char* what;
        std::string arguments;
        std::string password;
        int status;
        std::string message;
        // Left false by the cases that do not name it. Only the unreadable file needs a run as
        // nobody, since root would read it and the pack would succeed.
        bool unprivileged = false;
    } cases[] = {
        {"missing FOLDER",
         release.PackArguments(dir / "plain.key", site, "1.6", "", dir / "missing"), "", 1,
         "does not exist or is no folder; give the folder that holds the release's files"},
        {"no FOLDER at all",
         packOne + "--download-server http://h -o " + Quote(site), "", 2,
         "pack needs the release FOLDER"},
        {"notes that cannot be read",
         "pack --app 'Sample App' --version 1.6 --date d --notes " + Quote(directoryNotes) +
             " --key " + Quote(dir / "plain.key") + " --download-server http://h " +
             Quote(release.folder) + " -o " + Quote(site),
         "", 1, "cannot read"},
        {"notes neither .rtf nor .txt",
         "pack --app 'Sample App' --version 1.6 --date d --notes " + Quote(dir / "n.doc") +
             " --key " + Quote(dir / "plain.key") + " --download-server http://h " +
             Quote(release.folder) + " -o " + Quote(site),
         "", 1, "must be a .rtf or a .txt file"},
        {"a release file that cannot be read",
         "pack --app 'Sample App' --version 1.6 --date d --notes " + Quote(dir / "notes.rtf") +
             " --key " + Quote(dir / "plain.key") + " --download-server http://h " +
             Quote(unreadable) + " -o " + Quote(site),
         "", 1, "secret.bin", true},
        {"wrong password", release.PackArguments(dir / "locked.key", site, "1.6"), "wrong", 1,
         "wrong password for \"" + dir / "locked.key" + "\"; give the password this key was made with"},
        {"the key of another site", release.PackArguments(dir / "locked.key", site, "1.6"),
         "right", 1,
         "did not sign the release 1.5 that " + site + "/sample-app offers now"},
        {"the public key given as --key", release.PackArguments(dir / "plain.pub", site, "1.6"),
         "", 1, "--key takes the NAME.key file that keygen wrote"},
        {"a --trust that is no key",
         release.PackArguments(dir / "plain.key", site, "1.6",
                               "--trust " + Quote(release.notes)),
         "", 1, "--trust takes a public key file (NAME.pub) or its line"},
        {"notes over 16 MiB",
         "pack --app 'Sample App' --version 1.6 --date d --notes " + Quote(hugeNotes) + " --key " +
             Quote(dir / "plain.key") + " --download-server http://h " + Quote(release.folder) +
             " -o " + Quote(site),
         "", 1, "at most 16 MiB"},
        {"a link out of the release folder",
         release.PackArguments(dir / "plain.key", site, "1.6", "", linkedOut), "", 1,
         "\"data/passwd\" is a symbolic link (to \"/etc/passwd\"); releases hold files and "
         "folders only. Replace the link by a copy"},
        {"a link inside the release folder",
         release.PackArguments(dir / "plain.key", site, "1.6", "", linkedIn), "", 1,
         "\"bin/current\" is a symbolic link (to \"sample-app\")"},
        {"a name with a backslash",
         release.PackArguments(dir / "plain.key", site, "1.6", "", backslashed), "", 1,
         "\"data\\readme.txt\" has a \"\\\""},
        {"an installation folder packed",
         release.PackArguments(dir / "plain.key", site, "1.6", "", installed), "", 1,
         "a file of the updater in an installed copy: this looks like an installation, not a "
         "release. Pack a folder that holds only the files"},
        {"the updater's backups packed",
         release.PackArguments(dir / "plain.key", site, "1.6", "", backedUp), "", 1,
         "holds \".renew-warden-backups\", a file of the updater"},
        {"the updater's list of installed files packed",
         release.PackArguments(dir / "plain.key", site, "1.6", "", listed), "", 1,
         "holds \".renew-warden-files\", a file of the updater"},
        {"version with /", release.PackArguments(dir / "plain.key", site, "1/6"), "", 1,
         "holds \"/\""},
        {"version with ;", release.PackArguments(dir / "plain.key", site, "1;6"), "", 1,
         "holds \";\""},
        {"version not newer byte by byte", release.PackArguments(dir / "plain.key", site, "1.10"),
         "", 1, "Use numbers of a fixed width (1.09, 1.10 or 2026.12.15), or --force"},
        {"version published already", release.PackArguments(dir / "plain.key", site, "1.5"), "", 1,
         "not newer"},
        {"no backups to keep",
         release.PackArguments(dir / "plain.key", site, "1.6", "--save '*.*' --save-keep 0"), "", 2,
         "--save-keep takes a number from 1 to 100"},
        {"a download server without http://",
         packOne + "--download-server cdn.example.com " + Quote(release.folder) + " -o " +
             Quote(site),
         "", 1, "must begin with http:// or https://"},
        {"no download server",
         packOne + Quote(release.folder) + " -o " + Quote(site), "", 2,
         "pack needs one or two --download-server addresses (where SITE will be served"},
        {"no key given",
         "pack --app A --version 2 --date d --notes n.rtf --download-server "
         "http://h folder -o " +
             Quote(site),
         "", 2, "pack needs --key SECRET (the secret key file that rw-publish keygen made)"},
        {"no date given",
         "pack --app A --version 2 --notes n.rtf --key k --download-server http://h folder -o " +
             Quote(site),
         "", 2, "pack needs --date D"},
        {"an option misspelt",
         release.PackArguments(dir / "plain.key", site, "1.6", "--delete-files x"), "", 2,
         "unknown option --delete-files\nusage:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both conditions must hold: the case asks for fewer rights, and the test has the rights
        // to give up. Otherwise the command runs as the current user.
        const Ran ran = Publish(c.arguments, c.password, c.unprivileged && asNobody);
        EXPECT_EQ(ran.status, c.status) << ran.output;
        EXPECT_NE(ran.output.find(c.message), std::string::npos) << ran.output;
        // Compared after every case and not once at the end, so the trace names the input that
        // changed the site.
        EXPECT_EQ(TreeListing(site), before);
    }

    // The publisher's word that the installations trust the other key already lets it sign.
    const Ran newKey = Publish(
        release.PackArguments(dir / "locked.key", site, "1.6", "--new-key"), "right");
    // The same key and version were refused in the table above. Only --new-key differs, so the
    // option alone lifts that refusal.
    EXPECT_EQ(newKey.status, 0) << newKey.output;

    // Nothing is made when the site does not exist yet either.
    const std::string newSite = dir / "new-site";
    // The wrong password stops the pack before it has anything to publish, and not even an empty
    // site folder may remain.
    const Ran ran = Publish(release.PackArguments(dir / "locked.key", newSite, "1.0"), "wrong");
    EXPECT_EQ(ran.status, 1) << ran.output;
    EXPECT_FALSE(Exists(newSite));
}

}  // namespace

namespace {

TEST(RwPublish, WithdrawOffersTheLastGoodReleaseAgainAndRefusesWhatItCannotTakeBack) {
    Release release;
    Scratch dir;
    const std::string site = dir / "site";
    const std::string app = site + "/sample-app";
    ASSERT_EQ(Publish("keygen --no-password -o " + Quote(dir / "k")).status, 0);
    ASSERT_EQ(Publish("keygen --no-password -o " + Quote(dir / "stranger")).status, 0);
    // Three releases, so that withdrawing can be done twice in a row: from 1.1 to 1.0, then from
    // 1.0 to 0.9.
    for (const char* version : {"0.9", "1.0", "1.1"})
        ASSERT_EQ(Publish(release.PackArguments(dir / "k.key", site, version)).status, 0);
    // The version names the release to take back, not the one to return to; the tool picks the
    // newest older one itself.
    const auto withdraw = [&](const std::string& version, const std::string& key = "k.key") {
        return Publish("withdraw --app 'Sample App' --version " + Quote(version) + " --key " +
                       Quote(dir / key) + " -o " + Quote(site));
    };
    // The signature of the offer as it stands. Comparing it after each refusal shows that no new
    // statement was signed.
    const std::string offered = ReadText(app + "/request3.ini.minisig");

    struct Refusal {
        const char* version;
        const char* key;
        const char* says;
    };
    // A version that is not the offered one, a key that did not sign the offer, and a version with
    // a semicolon, the character that separates version and date in request1.txt. Each run must
    // end with status 1.
    for (const Refusal& refused :
         {Refusal{"1.0", "k.key", "the site offers 1.1, not 1.0"},
          Refusal{"1.1", "stranger.key", "did not sign the release 1.1"},
          Refusal{"1.1;x", "k.key", "1.1;x"}}) {
        SCOPED_TRACE(refused.version);
        const Ran ran = withdraw(refused.version, refused.key);
        EXPECT_EQ(ran.status, 1);
        EXPECT_NE(ran.output.find(refused.says), std::string::npos) << ran.output;
        EXPECT_EQ(ReadText(app + "/request3.ini.minisig"), offered);
    }

    // 1.1, then 1.0: each statement names every version withdrawn so far.
    const Ran first = withdraw("1.1");
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(ReadText(app + "/request1.txt"), "1.0;" + kDate);
    // The list offered again is the one kept in the folder of 1.0, byte for byte. Only its
    // signature is new, as it now has to name the withdrawn version as well.
    EXPECT_EQ(ReadText(app + "/request3.ini"), ReadText(app + "/releases/1.0/request3.ini"));
    // The field after "withdrawn:" is part of the signed comment, next to application, version and
    // share. The older release is offered to all installations, hence the share of 100.
    EXPECT_NE(ReadText(app + "/request3.ini.minisig")
                  .find("app:Sample App\tversion:1.0\tactionlist\trollout:100\twithdrawn:1.1\n"),
              std::string::npos);
    EXPECT_EQ(Publish("verify " + Quote(app) + " --key " + Quote(dir / "k.pub")).status, 0);
    // A release packed without its request files cannot be offered again.
    const std::string kept = ReadText(app + "/releases/0.9/request3.ini");
    // Takes away the stored action list of 0.9, the only release older than 1.0. Its archive is
    // still there, but without the list there is nothing to offer, so the withdrawal must fail and
    // 1.0 must stay on offer.
    std::filesystem::remove(app + "/releases/0.9/request3.ini");
    const Ran none = withdraw("1.0");
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.output.find("holds no release older than 1.0"), std::string::npos)
        << none.output;
    EXPECT_EQ(ReadText(app + "/request1.txt"), "1.0;" + kDate);
    // With the list back in place the same command succeeds, which shows that the missing file was
    // the sole reason for the refusal.
    WriteText(app + "/releases/0.9/request3.ini", kept);
    ASSERT_EQ(withdraw("1.0").status, 0);
    EXPECT_EQ(ReadText(app + "/request1.txt"), "0.9;" + kDate);
    // The second statement carries the first one along: 1.1 is still listed beside 1.0. An
    // installation that sees only the latest statement thus learns of both withdrawals.
    EXPECT_NE(ReadText(app + "/request3.ini.minisig").find("\twithdrawn:1.0,1.1\n"),
              std::string::npos);
}

}  // namespace
