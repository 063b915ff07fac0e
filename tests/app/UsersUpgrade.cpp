// Test helper: the user's instance of "Update now" without windows, as an unprivileged user
// runs it against an installation for all users. Prints the status lines; exits 0 when the
// upgrade finished, 1 otherwise.
//
//   users_upgrade INSTALLATION/ UPDATE_SERVER VERSION USER_FOLDER/ [SWAP_ARCHIVE]
//
// With SWAP_ARCHIVE, the staged release.zip (and its signature) is replaced by that file
// once the user's checks have passed and before the second instance starts: the swap a user
// could make between the two instances.
#include <cstdio>
#include <filesystem>

#include "SilentProgressWindows.h"
#include "core/Settings.h"
#include "core/UpdaterState.h"
#include "installation/StagingFolder.h"
#include "upgrade/UpgradeProcedure.h"
#include "upgrade/UpgradeSteps.h"

namespace {

struct PrintedView : IUpgradeView {
    void BeginUpgrade() override {}
    void ShowStatus(const std::string& status) override { text = status; }
    void SetDialogEnabled(bool) override {}
    void ShowDownloadSize(const std::string&) override {}
    void EndUpgrade(TUpgradeEnd e) override { end = e; }
    void CloseUpgrade() override {}
    std::string text;
    std::optional<TUpgradeEnd> end;
};

// The real steps, with the swap before the second instance.
struct SwappingSteps : IUpgradeSteps {
    SwappingSteps(IUpgradeSteps& steps, std::string swap, std::string staged)
        : real(steps), swap(std::move(swap)), staged(std::move(staged)) {}
    TActionListReply FetchActionList() override { return real.FetchActionList(); }
    TAccessVerdict Access(const TActionList& list) override { return real.Access(list); }
    StepOutcome Download(const std::string& server, const TActionList& list) override {
        return real.Download(server, list);
    }
    StepOutcome Backup(const std::vector<std::string>& masks) override { return real.Backup(masks); }
    StepOutcome RemoveFiles(const std::vector<std::string>& e) override { return real.RemoveFiles(e); }
    StepOutcome RemoveFolders(const std::vector<std::string>& e) override {
        return real.RemoveFolders(e);
    }
    int RewriteShortcuts() override { return real.RewriteShortcuts(); }
    TConsentInstall InstallWithConsent(
        const std::function<void(const TInstallProgress&)>& progress) override {
        namespace fs = std::filesystem;
        if (!swap.empty()) {
            fs::copy_file(swap, staged, fs::copy_options::overwrite_existing);
            fs::copy_file(swap + ".minisig", staged + ".minisig",
                          fs::copy_options::overwrite_existing);
        }
        return real.InstallWithConsent(progress);
    }
    StepOutcome Install(const TActionList& list) override { return real.Install(list); }
    std::vector<std::string> TakeNotes() override { return real.TakeNotes(); }
    TDownloadReport DownloadReport() const override { return real.DownloadReport(); }
    std::string InstalledVersion() const override { return real.InstalledVersion(); }
    StepOutcome WriteReleaseVersion() override { return real.WriteReleaseVersion(); }
    void ReloadSettings() override { real.ReloadSettings(); }
    IUpgradeSteps& real;
    const std::string swap, staged;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) return 64;
    UpdaterState.ExeDir = argv[1];
    TSettingsFault fault;
    if (!ReadSettings(&fault)) {
        std::fprintf(stderr, "%s\n", fault.message.c_str());
        return 65;
    }
    UpdaterState.ActiveServer = argv[2];
    UpdaterState.ReleaseVersion = argv[3];
    TUpgradeSettings settings = UpgradeSettingsOf(UpdaterState);
    settings.UserDownloadBase = argv[4];
    settings.UpdaterFileName = "Renew_Warden";
    settings.ShortcutFolders.clear();

    test::SilentProgressWindows windows;
    PrintedView view;
    TUpgradeProcedure procedure(view);
    {
        TUpgradeSteps real(settings, windows);
        SwappingSteps steps(real, argc == 6 ? argv[5] : "",
                            StagingFolder(settings.UserDownloadBase) + "release.zip");
        procedure.Run(steps);
    }
    std::printf("%s\n", view.text.c_str());
    return view.end == TUpgradeEnd::Finished ? 0 : 1;
}
