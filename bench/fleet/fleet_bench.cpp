// Runs the updater's real release check for a fleet of simulated installations, one after the
// other in one installation folder: each installation is its installed version and its
// rollout number, written into the folder before its check. For each it prints one line:
// "OFFERED WITH WITHOUT", where OFFERED is 1 when the check offers the release, and WITH and
// WITHOUT the bytes its upgrade would download with the list's deltas and without them
// (the updater's own PlannedDownloadSize on the signed list as served; 0 when not offered).
// Driven by bench/fleet/run, which gives each core a part of the fleet.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "core/Folders.h"
#include "core/RolloutNumber.h"
#include "core/UpdaterState.h"
#include "platform/Files.h"
#include "release/RolloutShare.h"
#include "updateclient/ReleaseCheck.h"
#include "upgrade/ActionList.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr,
                     "usage: %s FOLDER SERVER PUBLIC_KEY ACTION_LIST < FLEET\n"
                     "FLEET: one installation a line, \"ROLLOUT_NUMBER INSTALLED_VERSION\"\n",
                     argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    if (folder.back() != '/') folder += '/';
    const std::string server = argv[2];
    const std::string publicKey = argv[3];
    // The list the site offers, as the offered installations would fetch it (request 3).
    const TActionList list = ReadActionListFile(argv[4]);
    TActionList withoutDeltas = list;
    withoutDeltas.Deltas.clear();

    ReplaceFileContents(folder + ExeFileNameWithExtension(".ini"),
                        "[application]\ncheck_release=1\nname=Fleet\nfilename_config=app.cfg\n"
                        "param_appli_version=version\n[server]\nserver_addr1=" +
                            server +
                            "\ninternet_option_connect_timeout=5\nINTERNET_OPEN_TYPE=1\n"
                            "link_for_update=/update.php\nrelease_public_key=" +
                            publicKey + "\n");
    int number = 0;
    std::string installed;
    std::string lastInstalled;
    while (std::cin >> number >> installed) {
        if (installed != lastInstalled) {
            ReplaceFileContents(folder + "app.cfg",
                                "[RenewWarden]\r\nversion=" + installed + "\r\n");
            lastInstalled = installed;
        }
        ReplaceFileContents(folder + kRolloutNumberFileName, std::to_string(number) + "\n");
        UpdaterState = TUpdaterState{};
        TManageCheck check(TManageCheck::Environment{[&] { return folder; }});
        check.RolloutShareOf = SignedRolloutShare;
        const bool offered = check.IsNewReleaseAvailable();
        if (!offered && check.Problem.find("not among them yet") == std::string::npos &&
            !check.Problem.empty()) {
            std::fprintf(stderr, "installation %d at %s: %s\n", number, installed.c_str(),
                         check.Problem.c_str());
            return 1;
        }
        const std::optional<std::int64_t> none = 0;
        const auto with = offered ? PlannedDownloadSize(list, installed) : none;
        const auto without = offered ? PlannedDownloadSize(withoutDeltas, installed) : none;
        std::printf("%d %lld %lld\n", offered ? 1 : 0, static_cast<long long>(with.value_or(-1)),
                    static_cast<long long>(without.value_or(-1)));
    }
    return 0;
}
