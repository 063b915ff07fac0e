// rw-publish: makes publisher keys, packs, signs and publishes releases as static files that
// any web server or CDN can serve, checks a published site and serves it locally.
//
//   rw-publish keygen -o NAME [--no-password] [--force]
//   rw-publish pack --app NAME --version V --date D --notes FILE.rtf|.txt --key SECRET
//                   [--save MASK]... [--save-keep N] [--keep MASK]...
//                   [--delete-file P]... [--delete-folder P]...
//                   [--shortcuts] [--self-update] [--retries N] [--split-mb N]
//                   [--link PATH] [--force] [--trust PUB]... [--new-key]
//                   [--rollout PERCENT] [--channel NAME]
//                   --download-server URL [--download-server URL2] FOLDER -o SITE
//   rw-publish rollout --app NAME --key SECRET [--channel NAME] -o SITE PERCENT
//   rw-publish promote --app NAME --key SECRET [--from CHANNEL] [--rollout PERCENT] -o SITE
//   rw-publish status --app NAME --key PUB SITE
//   rw-publish verify SITE/APP --key PUB [--url URL]...
//   rw-publish remove SITE/APP --version V
//   rw-publish withdraw --app NAME --version V --key SECRET -o SITE
//   rw-publish serve SITE [--port N] [--link PATH]
//
// Exit status: 0 on success, 1 when the work failed (the message says why), 2 for a wrong
// command line, 130 when a stop (Ctrl+C) ended `pack` (CleanupOnStop.h).

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "KeyFiles.h"
#include "PackCommand.h"
#include "PromoteCommand.h"
#include "Password.h"
#include "RemoveCommand.h"
#include "RolloutCommand.h"
#include "ServeCommand.h"
#include "SiteLayout.h"
#include "StatusCommand.h"
#include "VerifyCommand.h"
#include "WithdrawCommand.h"
#include "platform/CommandArguments.h"

namespace {

using namespace rw::publish;

// The command functions return these through Failed and WrongCommandLine, and main hands them on
// unchanged as the exit status, so scripts can tell a mistyped command from work that went wrong.
// Success is a plain 0.
constexpr int kFailed = 1;
constexpr int kWrongCommandLine = 2;

// Goes to standard error after a wrong command line and to standard output for --help. Parse knows
// nothing of this text: a new option has to be added here and to the option list its command
// passes to Parse, or it is refused as unknown.
const char* const kUsage =
    "usage: rw-publish keygen -o NAME [--no-password] [--force]\n"
    "       rw-publish pack --app NAME --version V --date D --notes FILE.rtf|.txt --key SECRET\n"
    "                       [--save MASK]... [--save-keep N] [--keep MASK]...\n"
    "                       [--delete-file PATH]... [--delete-folder PATH]...\n"
    "                       [--shortcuts] [--self-update] [--retries N] [--split-mb N]\n"
    "                       [--link PATH] [--force] [--trust PUB]... [--new-key]\n"
    "                       [--rollout PERCENT] [--channel NAME]\n"
    "                       --download-server URL [--download-server URL2] FOLDER -o SITE\n"
    "       rw-publish rollout --app NAME --key SECRET [--channel NAME] -o SITE PERCENT\n"
    "       rw-publish promote --app NAME --key SECRET [--from CHANNEL] [--rollout PERCENT]\n"
    "                          -o SITE\n"
    "       rw-publish status --app NAME --key PUB SITE\n"
    "       rw-publish verify SITE/APP --key PUB [--url URL]...\n"
    "       rw-publish remove SITE/APP --version V\n"
    "       rw-publish withdraw --app NAME --version V --key SECRET -o SITE\n"
    "       rw-publish serve SITE [--port N] [--link PATH]\n";

// The options and plain arguments of one command. Options that take a value are named in
// `valued`; the others are flags.
struct Arguments {
    // Keyed by the option as typed, dashes included. Parse creates an entry only while adding a
    // value to it, so a list found here holds at least one value, in command-line order.
    std::map<std::string, std::vector<std::string>> values;
    // Presence alone counts: Parse stores only true, and Flag looks for the key without reading
    // the value.
    std::map<std::string, bool> flags;
    std::vector<std::string> plain;
    // Empty when the line parsed. Otherwise the other members hold just what came before the
    // fault, which is why the commands check this first.
    std::string error;

    // Gives the last value when an option is repeated, null when it is absent. The pointer leads
    // into this object, so it must not outlive the Arguments. Commands for which a silently
    // dropped earlier value matters count All(name) first.
    const std::string* One(const std::string& name) const {
        const auto it = values.find(name);
        return it == values.end() ? nullptr : &it->second.back();
    }
    // Returns a copy, and an empty list for an option that was not given, so callers can test its
    // size without a separate check for presence.
    std::vector<std::string> All(const std::string& name) const {
        const auto it = values.find(name);
        return it == values.end() ? std::vector<std::string>{} : it->second;
    }
    bool Flag(const std::string& name) const { return flags.count(name) > 0; }
};

// The command line is the program, the command, then what Parse reads.
using CommandLine = std::vector<std::string>;

// Reads left to right and stops at the first fault, reported through error rather than printed.
// Options and plain arguments may be mixed in any order: "pack DIR -o SITE" and "pack -o SITE DIR"
// give the same result. An option is matched as a whole word, so "--port=80" is unknown while
// "--port 80" works.
Arguments Parse(const CommandLine& line, const std::vector<std::string>& valued,
                const std::vector<std::string>& flags) {
    Arguments args;
    // Starts behind the program and the command. main has already refused a line without a
    // command, and a command with nothing after it yields empty Arguments.
    for (std::size_t i = 2; i < line.size(); ++i) {
        const std::string& arg = line[i];
        // Everything after "--" is plain, even with a leading dash, which is how a folder named
        // "-old" can be given. The inner loop uses up the rest of the line, so the outer one ends
        // too.
        if (arg == "--") {
            for (++i; i < line.size(); ++i) args.plain.push_back(line[i]);
        } else if (std::find(valued.begin(), valued.end(), arg) != valued.end()) {
            if (i + 1 >= line.size()) {
                args.error = arg + " needs a value";
                return args;
            }
            // Takes the next word whatever it looks like, so a value may begin with a dash. It
            // also means that "--app --key K" stores "--key" as the application name and leaves K
            // as a plain argument.
            args.values[arg].push_back(line[++i]);
        } else if (std::find(flags.begin(), flags.end(), arg) != flags.end()) {
            // Giving a flag twice is the same as giving it once.
            args.flags[arg] = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short to count as an option and falls through to the plain
            // arguments. A negative number such as "-5" ends here unless it follows "--" or an
            // option that takes a value.
            args.error = "unknown option " + arg;
            return args;
        } else {
            args.plain.push_back(arg);
        }
    }
    return args;
}

// Returns the exit status so that a command can report and leave in one statement. The usage text
// follows the reason, unlike in Failed, where the command line was understood and the syntax would
// not help.
int WrongCommandLine(const std::string& why) {
    std::cerr << "rw-publish: " << why << "\n" << kUsage;
    return kWrongCommandLine;
}

int Failed(const std::string& why) {
    std::cerr << "rw-publish: " << why << "\n";
    return kFailed;
}

// A whole non-negative number within limit; none for anything else.
bool ParseCount(const std::string& text, long limit, long& out) {
    // At most nine digits, so the largest text let through, 999999999, fits even a 32-bit long and
    // std::stol cannot throw. Signs, blanks and "%" are refused; leading zeros are accepted, so
    // "007" is 7.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Set before the limit is checked: with limit 100 the text "250" leaves 250 in out and returns
    // false. Callers use out only after a true result.
    out = std::stol(text);
    return out <= limit;
}

int Keygen(const CommandLine& line) {
    const Arguments args = Parse(line, {"-o"}, {"--no-password", "--force"});
    if (!args.error.empty()) return WrongCommandLine(args.error);
    const std::string* name = args.One("-o");
    if (!name || !args.plain.empty()) return WrongCommandLine("keygen takes -o NAME and no more");
    // Stays empty with --no-password, and that is how GenerateKeyFiles is told to make a key
    // without one.
    SecretBytes password;
    if (!args.Flag("--no-password")) {
        auto typed = ReadPassword("Password for the new key", true);
        if (!typed) return Failed(typed.Message);
        // An empty entry would look the same as --no-password further on, so a bare Enter is
        // refused and an unprotected key has to be asked for by name.
        if (typed->size() == 0)
            return Failed("the password is empty; use --no-password for a key without one");
        password = std::move(*typed);
    }
    const auto key = GenerateKeyFiles(*name, password, args.Flag("--force"));
    if (!key) return Failed(key.Message);
    std::cerr << "Wrote " << *name << ".pub and " << *name << ".key (keep it secret).\n"
              << "The public key, for release_public_key in [server] of the updater's settings:\n";
    // The key line alone goes to standard output and the explanations to standard error, so
    // redirecting the output captures just the line to paste into the settings.
    std::cout << PublicKeyLine(*key) << "\n";
    return 0;
}

int PackRelease(const CommandLine& line) {
    const Arguments args =
        Parse(line,
              {"--app", "--version", "--date", "--notes", "--key", "--save", "--save-keep",
               "--keep", "--delete-file", "--delete-folder", "--retries", "--split-mb",
               "--download-server", "--link", "-o", "--trust", "--rollout", "--channel"},
              {"--shortcuts", "--self-update", "--force", "--new-key"});
    if (!args.error.empty()) return WrongCommandLine(args.error);
    // Checked in this order, and the first one missing is reported with its own hint. The
    // dereferences of One() that fill the request below rely on this loop having passed.
    const std::pair<const char*, const char*> required[] = {
        {"--app", "NAME (the name setting of the updater's settings)"},
        {"--version", "V (the version the release installs)"},
        {"--date", "D (the release date the updater shows)"},
        {"--notes", "FILE.rtf or FILE.txt (the description the updater shows)"},
        {"--key", "SECRET (the secret key file that rw-publish keygen made)"},
        {"-o", "SITE (the folder of the site to publish into)"}};
    for (const auto& [option, what] : required)
        if (!args.One(option))
            return WrongCommandLine(std::string("pack needs ") + option + " " + what);
    // One() would quietly use the last of two values, so a repeat is refused for the options that
    // hold a single one. --save, --keep, --delete-file, --delete-folder and --trust may repeat
    // freely, --download-server up to twice.
    for (const char* single : {"--app", "--version", "--date", "--notes", "--key", "-o",
                               "--retries", "--split-mb", "--link", "--save-keep", "--rollout",
                               "--channel"})
        if (args.All(single).size() > 1)
            return WrongCommandLine(std::string(single) + " is given more than once");
    if (args.plain.empty())
        return WrongCommandLine("pack needs the release FOLDER (the files as they lie in an "
                                "installation) before -o SITE");
    // A folder name with a blank and no quotes arrives as two plain arguments: My App becomes "My"
    // and "App". Hence the hint about quoting.
    if (args.plain.size() != 1)
        return WrongCommandLine("pack takes exactly one FOLDER; quote a name with blanks");
    const auto servers = args.All("--download-server");
    if (servers.empty() || servers.size() > 2)
        return WrongCommandLine(
            "pack needs one or two --download-server addresses (where SITE will be served, "
            "such as https://cdn.example.com)");

    PackRequest request;
    request.AppName = *args.One("--app");
    request.Version = *args.One("--version");
    request.Date = *args.One("--date");
    request.NotesFile = *args.One("--notes");
    request.SecretKeyFile = *args.One("--key");
    request.SavePaths = args.All("--save");
    request.KeepMasks = args.All("--keep");
    request.FilesToDelete = args.All("--delete-file");
    request.FoldersToDelete = args.All("--delete-folder");
    request.CheckShortcuts = args.Flag("--shortcuts");
    request.ReplaceUpdater = args.Flag("--self-update");
    request.Force = args.Flag("--force");
    request.TrustedKeys = args.All("--trust");
    request.NewKey = args.Flag("--new-key");
    request.DownloadServers = servers;
    request.SourceFolder = args.plain.front();
    request.SiteFolder = *args.One("-o");
    // Optional settings are assigned only when given; otherwise the request keeps the defaults
    // PackRequest declares.
    if (const std::string* link = args.One("--link")) request.UpdatePath = *link;
    // Shared by the numeric options below. Each one reads it only after its own ParseCount
    // succeeded, so no value carries over from one option to the next.
    long number = 0;
    if (const std::string* retries = args.One("--retries")) {
        if (!ParseCount(*retries, 100, number))
            return WrongCommandLine("--retries takes a number from 0 to 100");
        request.DownloadRetries = static_cast<int>(number);
    }
    // Zero is refused here, while --retries and --rollout accept it. The test for 0 comes after
    // ParseCount because number is fresh only when that returned true.
    if (const std::string* keep = args.One("--save-keep")) {
        if (!ParseCount(*keep, 100, number) || number == 0)
            return WrongCommandLine("--save-keep takes a number from 1 to 100");
        request.SaveKeep = static_cast<int>(number);
    }
    if (const std::string* split = args.One("--split-mb")) {
        // The upper limit is 1048576 megabytes, which is one terabyte in binary units. The request
        // keeps the number in megabytes.
        if (!ParseCount(*split, 1024 * 1024, number) || number == 0)
            return WrongCommandLine("--split-mb takes a number of megabytes above 0");
        request.SplitMegabytes = static_cast<std::uint64_t>(number);
    }
    if (const std::string* rollout = args.One("--rollout")) {
        if (!ParseCount(*rollout, 100, number))
            return WrongCommandLine("--rollout takes a percentage from 0 to 100");
        request.RolloutPercent = static_cast<int>(number);
    }
    if (const std::string* channel = args.One("--channel")) {
        // ChannelNameFault returns the reason a name is refused, or an empty string for a usable
        // one. Checking here makes a bad name a wrong command line, with status 2, before Pack
        // starts any work.
        if (std::string fault = ChannelNameFault(*channel); !fault.empty())
            return WrongCommandLine("--channel: " + fault);
        request.Channel = *channel;
    }
    const auto published = Pack(request);
    if (!published) return Failed(published.Message);
    std::cout << *published;
    return 0;
}

int Rollout(const CommandLine& line) {
    const Arguments args = Parse(line, {"--app", "--key", "--channel", "-o"}, {});
    if (!args.error.empty()) return WrongCommandLine(args.error);
    for (const char* single : {"--app", "--key", "--channel", "-o"})
        if (args.All(single).size() > 1)
            return WrongCommandLine(std::string(single) + " is given more than once");
    long percent = 0;
    // PERCENT is the one plain argument, so its absence and a surplus word are both caught by the
    // count, and front() below is valid.
    if (!args.One("--app") || !args.One("--key") || !args.One("-o") || args.plain.size() != 1)
        return WrongCommandLine("rollout takes --app NAME, --key SECRET, -o SITE and PERCENT");
    // The bare number is expected: "25" passes, "25%" does not.
    if (!ParseCount(args.plain.front(), 100, percent))
        return WrongCommandLine("rollout takes a percentage from 0 to 100");
    RolloutRequest request;
    request.AppName = *args.One("--app");
    request.SecretKeyFile = *args.One("--key");
    request.SiteFolder = *args.One("-o");
    request.Percent = static_cast<int>(percent);
    if (const std::string* channel = args.One("--channel")) {
        if (std::string fault = ChannelNameFault(*channel); !fault.empty())
            return WrongCommandLine("--channel: " + fault);
        request.Channel = *channel;
    }
    const auto report = WidenRollout(request);
    if (!report) return Failed(report.Message);
    std::cout << *report;
    return 0;
}

int PromoteRelease(const CommandLine& line) {
    const Arguments args = Parse(line, {"--app", "--key", "--from", "--rollout", "-o"}, {});
    if (!args.error.empty()) return WrongCommandLine(args.error);
    for (const char* single : {"--app", "--key", "--from", "--rollout", "-o"})
        if (args.All(single).size() > 1)
            return WrongCommandLine(std::string(single) + " is given more than once");
    if (!args.One("--app") || !args.One("--key") || !args.One("-o") || !args.plain.empty())
        return WrongCommandLine("promote takes --app NAME, --key SECRET and -o SITE");
    PromoteRequest request;
    request.AppName = *args.One("--app");
    request.SecretKeyFile = *args.One("--key");
    request.SiteFolder = *args.One("-o");
    if (const std::string* from = args.One("--from")) {
        if (std::string fault = ChannelNameFault(*from); !fault.empty())
            return WrongCommandLine("--from: " + fault);
        request.From = *from;
    }
    long percent = 0;
    // Without --rollout the request keeps its own default, so leaving the option out is not the
    // same as passing 0, which is assigned explicitly.
    if (const std::string* rollout = args.One("--rollout")) {
        if (!ParseCount(*rollout, 100, percent))
            return WrongCommandLine("--rollout takes a percentage from 0 to 100");
        request.RolloutPercent = static_cast<int>(percent);
    }
    const auto report = Promote(request);
    if (!report) return Failed(report.Message);
    std::cout << *report;
    return 0;
}

int Status(const CommandLine& line) {
    const Arguments args = Parse(line, {"--app", "--key"}, {});
    if (!args.error.empty()) return WrongCommandLine(args.error);
    if (args.plain.size() != 1 || !args.One("--app") || !args.One("--key"))
        return WrongCommandLine("status takes --app NAME, --key PUB and SITE");
    const auto report = SiteStatus(args.plain.front(), *args.One("--app"), *args.One("--key"));
    if (!report) return Failed(report.Message);
    std::cout << *report;
    return 0;
}

int Verify(const CommandLine& line) {
    const Arguments args = Parse(line, {"--key", "--url"}, {});
    if (!args.error.empty()) return WrongCommandLine(args.error);
    if (args.plain.size() != 1 || !args.One("--key"))
        return WrongCommandLine("verify takes SITE/APP and --key PUB");
    // Each --url is passed on in the order given. Without one the list is empty, the same as the
    // default of serverUrls, and no download server is checked.
    const auto report =
        VerifyApplication(args.plain.front(), *args.One("--key"), args.All("--url"));
    if (!report) return Failed(report.Message);
    std::cout << *report;
    return 0;
}

int Remove(const CommandLine& line) {
    const Arguments args = Parse(line, {"--version"}, {});
    if (!args.error.empty()) return WrongCommandLine(args.error);
    // A second --version is refused instead of letting the last one win, so the release that gets
    // removed is never a matter of argument order.
    if (args.plain.size() != 1 || !args.One("--version") || args.All("--version").size() > 1)
        return WrongCommandLine("remove takes SITE/APP and one --version V");
    const auto report = RemoveRelease(args.plain.front(), *args.One("--version"));
    if (!report) return Failed(report.Message);
    std::cout << *report;
    return 0;
}

int WithdrawRelease(const CommandLine& line) {
    const Arguments args = Parse(line, {"--app", "--version", "--key", "-o"}, {});
    if (!args.error.empty()) return WrongCommandLine(args.error);
    // A count of exactly one covers both a missing and a repeated option, which makes the
    // dereferences below valid. Plain arguments are refused as well.
    for (const char* name : {"--app", "--version", "--key", "-o"})
        if (args.All(name).size() != 1 || !args.plain.empty())
            return WrongCommandLine("withdraw takes one each of --app, --version, --key and -o");
    // Filled by position, so the order must match the members of WithdrawRequest: application,
    // version, key file, site. All four are strings, and the compiler would not notice two of them
    // swapped.
    const auto report = Withdraw(
        {*args.One("--app"), *args.One("--version"), *args.One("--key"), *args.One("-o")});
    if (!report) return Failed(report.Message);
    std::cout << *report;
    return 0;
}

int ServeSite(const CommandLine& line) {
    const Arguments args = Parse(line, {"--port", "--link"}, {});
    if (!args.error.empty()) return WrongCommandLine(args.error);
    if (args.plain.size() != 1) return WrongCommandLine("serve takes one SITE folder");
    ServeRequest request;
    request.SiteFolder = args.plain.front();
    long port = 0;
    if (const std::string* text = args.One("--port")) {
        // Port 0 passes ParseCount and is refused separately. Without --port the request keeps the
        // default of ServeRequest.
        if (!ParseCount(*text, 65535, port) || port == 0)
            return WrongCommandLine("--port takes a number from 1 to 65535");
        request.Port = static_cast<int>(port);
    }
    if (const std::string* link = args.One("--link")) request.UpdatePath = *link;
    // Serve returns an Outcome without a report, so nothing is printed here on success.
    const Outcome served = Serve(request);
    if (!served.Ok) return Failed(served.Message);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine line = CommandArguments(argc, argv);
    // Guards line[1] below. Command names are compared exactly, so "Pack" is unknown.
    if (line.size() < 2) return WrongCommandLine("a command is missing");
    const std::string& command = line[1];
    if (command == "keygen") return Keygen(line);
    if (command == "pack") return PackRelease(line);
    if (command == "rollout") return Rollout(line);
    if (command == "promote") return PromoteRelease(line);
    if (command == "status") return Status(line);
    if (command == "verify") return Verify(line);
    if (command == "remove") return Remove(line);
    if (command == "withdraw") return WithdrawRelease(line);
    if (command == "serve") return ServeSite(line);
    // Help is recognised only in place of the command: "pack --help" reaches Parse, which reports
    // an unknown option with status 2.
    if (command == "--help" || command == "-h") {
        std::cout << kUsage;
        return 0;
    }
    return WrongCommandLine("unknown command " + command);
}
