/*
 * Turns the command words of the consented instance into a checked request, runs the upgrade
 * procedure without any window, and passes its state to the waiting user's instance through one
 * small file. The view and the archive windows share a single ProgressFile: status texts and
 * percents both end up there, and each change rewrites it. ReadInstallProgress is the other end
 * and parses exactly what ProgressFile writes, so the two must change together. The run checks the
 * words and the folder's access before it reads settings or writes anything, and cleans up only
 * once the procedure has ended.
 */
#include "upgrade/ElevatedInstallation.h"

#include <charconv>
#include <filesystem>
#include <memory>

#include "core/Folders.h"
#include "core/Settings.h"
#include "core/UpdaterState.h"
#include "platform/ChangeAccess.h"
#include "platform/Files.h"
#include "platform/RegularFile.h"
#include "platform/Utf8Path.h"
#include "platform/Process.h"
#include "upgrade/SelfReplacement.h"
#include "upgrade/TemporaryFiles.h"
#include "upgrade/UpgradeLock.h"
#include "upgrade/UpgradeLog.h"
#include "upgrade/UpgradeProcedure.h"
#include "upgrade/UpgradeSettings.h"
#include "upgrade/UpgradeSteps.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPercentField = "percent ";
// The limit, 262144 bytes, applies to the reading side only; ProgressFile does not shorten what it
// writes.
constexpr std::size_t kMaxProgressBytes = 256 * 1024;

// The file the user's instance reads: a first line with the archive step's percent (-1
// between steps), then the status lines. Each write replaces it whole, so a reader never
// sees half of one.
class ProgressFile {
  public:
    explicit ProgressFile(std::string path) : path_(std::move(path)) {}
    void Status(const std::string& text) {
        status_ = text;
        percent_ = -1;
        Write();
    }
    // Each write replaces the whole file, so an unchanged percent is dropped here. Status sets the
    // percent back to -1, which lets a following step that starts at 0 be written again.
    void Percent(int percent) {
        if (percent == percent_) return;
        percent_ = percent;
        Write();
    }

  private:
    void Write() {
        try {
            ReplaceOwnFile(path_, kPercentField + std::to_string(percent_) + "\n" + status_);
            // The user who asked reads it; only this instance writes it.
            std::error_code ignored;
            // Set after each write, because the replacement may not carry the mode of the file it
            // replaced. A failure here is ignored and does not stop the installation.
            fs::permissions(Utf8Path(path_),
                            fs::perms::owner_read | fs::perms::owner_write |
                                fs::perms::group_read | fs::perms::others_read,
                            ignored);
        } catch (const std::exception&) {
            // The installation goes on; the user's instance shows the end from the status.
        }
    }
    std::string path_;
    std::string status_;
    int percent_ = -1;
};

// Keeps the procedure's end for the caller. End stays empty until EndUpgrade is called, and
// RunElevatedInstallation counts an empty End as not installed.
class ProgressFileView : public IUpgradeView {
  public:
    explicit ProgressFileView(ProgressFile& file) : file_(file) {}
    void BeginUpgrade() override {}
    void ShowStatus(const std::string& text) override { file_.Status(text); }
    void SetDialogEnabled(bool) override {}
    void ShowDownloadSize(const std::string&) override {}
    void EndUpgrade(TUpgradeEnd end) override { End = end; }
    void CloseUpgrade() override {}
    std::optional<TUpgradeEnd> End;

  private:
    ProgressFile& file_;
};

// No window: the archive steps report their percent to the file; nothing is downloaded here.
class ProgressFileWindows : public IProgressWindows {
  public:
    explicit ProgressFileWindows(ProgressFile& file) : file_(file) {}
    std::unique_ptr<IDownloadWindow> OpenDownloadWindow(std::function<void()>) override {
        // The procedure still gets a window object, whose methods do nothing and which returns at
        // once from WatchUntilEnded.
        return std::make_unique<EndedDownload>();
    }
    std::unique_ptr<IArchiveWindow> OpenArchiveWindow(ArchiveJobKind) override {
        return std::make_unique<ArchiveWindow>(file_);
    }

  private:
    class EndedDownload : public IDownloadWindow {
      public:
        void ItemStarted(const std::string&) override {}
        void ItemProgress(std::int64_t, std::int64_t) override {}
        // Nobody sits in front of this instance, so a request for credentials is answered with
        // none.
        std::optional<DownloadCredentials> AskCredentials(const DownloadAuthRequest&) override {
            return std::nullopt;
        }
        void DownloadEnded(const StepOutcome&) override {}
        void WatchUntilEnded() override {}
    };
    class ArchiveWindow : public IArchiveWindow {
      public:
        explicit ArchiveWindow(ProgressFile& file) : file_(file) {}
        void ShowItem(const std::string& item) override { state_.ShowItem(item); }
        void ArchiveProgress(double percent) override {
            state_.ArchiveProgress(percent);
            // The cast cuts off the fraction: 41.2 and 41.9 both become 41, and the second causes
            // no write.
            file_.Percent(static_cast<int>(percent));
        }
        bool StopRequested() const override { return state_.StopRequested(); }
        void ArchiveFailure(const std::string& text) override { state_.ArchiveFailure(text); }
        void CloseAfterJob() override {}

      private:
        ProgressFile& file_;
        ArchiveJobState state_;
    };
    ProgressFile& file_;
};

// Resolves links in the part of each path that exists, then compares with a closing slash on both.
// So "/opt/app2" is not inside "/opt/app", while "/opt/app" itself counts as inside.
bool IsInside(const std::string& path, const std::string& folder) {
    std::error_code ignored;
    const fs::path a = fs::weakly_canonical(Utf8Path(path), ignored);
    const fs::path b = fs::weakly_canonical(Utf8Path(folder), ignored);
    const std::string inner = a.generic_string() + "/", outer = b.generic_string();
    return inner.starts_with(outer.ends_with("/") ? outer : outer + "/");
}

bool IsAbsoluteFolder(const std::string& path) {
    // A NUL would end the path early in system calls, so the folder opened would differ from the
    // one checked.
    return Utf8Path(path).is_absolute() && path.find('\0') == std::string::npos;
}

}  // namespace

std::optional<TElevatedRequest> ParseElevatedRequest(const std::vector<std::string>& words,
                                                     const std::string& exeDir, std::string& why) {
    // The option "--install-release" is not among the words: they are the version, "--from" and
    // the folder, in that order.
    if (words.size() != 3 || words[1] != kFromArgument) {
        why = std::string("expected ") + kInstallReleaseArgument + " VERSION " + kFromArgument +
              " FOLDER, and nothing else";
        return std::nullopt;
    }
    TElevatedRequest request{words[0], words[2]};
    // The version becomes part of the log's title, where a line break would split it. The cast
    // matters where char is signed: UTF-8 bytes from 0x80 up would otherwise be negative and count
    // as control characters.
    for (const char c : request.Version)
        if (static_cast<unsigned char>(c) < 0x20) {
            why = "the version holds a control character";
            return std::nullopt;
        }
    // A leading "-" means an option stands where the version belongs.
    if (request.Version.empty() || request.Version.starts_with("-")) {
        why = "no version named";
        return std::nullopt;
    }
    if (!IsAbsoluteFolder(request.Source)) {
        why = "the download folder " + request.Source + " is not an absolute path";
        return std::nullopt;
    }
    if (!request.Source.ends_with("/")) request.Source += "/";
    // The installation's folders, its staging folder above all, are this instance's own.
    if (IsInside(request.Source, exeDir)) {
        why = "the download folder " + request.Source + " lies inside the installation";
        return std::nullopt;
    }
    return request;
}

// Must stay in step with ParseElevatedRequest, which expects the last three of these four words in
// this order.
std::vector<std::string> ElevatedArguments(const TElevatedRequest& request) {
    return {kInstallReleaseArgument, request.Version, kFromArgument, request.Source};
}

TElevatedResult RunElevatedInstallation(const std::vector<std::string>& words) {
    UpdaterState.ExeDir = ExeFolder();
    const std::string exeDir = UpdaterState.ExeDir;
    std::string why;
    const std::optional<TElevatedRequest> request = ParseElevatedRequest(words, exeDir, why);
    if (!request) return {kRefusedCommandStatus, "Refused: " + why};
    // Comes before ReadSettings, since the settings and the keys in them are only worth relying on
    // if no other user can change the folder.
    if (!OnlyThisUserCanChange(exeDir))
        return {kRefusedCommandStatus,
                "Refused: other users can change the installation folder " + exeDir +
                    " or a folder above it"};
    TSettingsFault fault;
    if (!ReadSettings(&fault)) return {kNotInstalledStatus, fault.message};

    // Everything comes from the installation's own settings except the version and the source
    // folder, the only two values taken from the request.
    TUpgradeSettings settings = UpgradeSettingsOf(UpdaterState);
    settings.ReleaseVersion = request->Version;
    settings.LocalSource = request->Source;
    // Other users' shortcuts are theirs to keep: this instance rewrites none.
    settings.ShortcutFolders.clear();

    ProgressFile progress(exeDir + kInstallProgressName);
    ProgressFileView view(progress);
    ProgressFileWindows windows(progress);
    TUpgradeLog log(exeDir + ExeFileNameWithExtension(".log"),
                    settings.AppName + " " + settings.InstalledVersion + " -> " +
                        settings.ReleaseVersion + ", installed for all users from " +
                        request->Source);
    TUpgradeProcedure procedure(view, &log);
    {
        // The inner block destroys the steps before the lock is requested below, so whatever they
        // hold is released first.
        TUpgradeSteps steps(settings, windows);
        procedure.Run(steps);
    }
    // What closing the dialog does after an upgrade of the user's own: the leftovers go, under
    // the lock, so that no start takes them for an interrupted installation, and the
    // replacement of the updater starts when the list asked for it.
    {
        bool busy = false;
        std::string holder;
        // Without the lock the leftovers stay where they are, as another instance may be using
        // them.
        if (const auto lock = TakeUpgradeLock(exeDir, settings.AppName, busy, holder))
            RemoveUpgradeLeftovers(exeDir);
    }
    const auto& list = procedure.ActionList();
    // Does not depend on how the upgrade ended: a pending replacement found in the folder is
    // enough, even when no list was obtained.
    if ((list && list->ReplaceUpdater) || FileExists(exeDir + PendingReplacementName))
        StartSelfReplacement(exeDir, ExeFileName(), CurrentProcessId(), true);
    const bool installed = view.End == TUpgradeEnd::Finished;
    return {installed ? kInstalledStatus : kNotInstalledStatus, procedure.Status().Text()};
}

// "percent 42", a line break and "Copying" give Percent 42 and Status "Copying". A file without
// the leading field or without a line break gives none.
std::optional<TInstallProgress> ReadInstallProgress(const std::string& exeDir) {
    const TRegularFileRead read = ReadRegularFile(exeDir + kInstallProgressName, kMaxProgressBytes);
    if (!read.Read() || !read.bytes.starts_with(kPercentField)) return std::nullopt;
    const auto newline = read.bytes.find('\n');
    if (newline == std::string::npos) return std::nullopt;
    TInstallProgress progress;
    int percent = -1;
    const char* first = read.bytes.data() + std::string(kPercentField).size();
    // On text that is not a number from_chars leaves percent at -1, so it reads like the written
    // -1: no percent, but the status lines are still returned. A number above 100 is dropped the
    // same way.
    std::from_chars(first, read.bytes.data() + newline, percent);
    if (percent >= 0 && percent <= 100) progress.Percent = percent;
    progress.Status = read.bytes.substr(newline + 1);
    return progress;
}
