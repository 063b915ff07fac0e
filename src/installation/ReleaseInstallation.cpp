/*
 * Takes a release from downloaded archives to installed files. InstallRelease builds one
 * Installation per call, and its Run goes through signatures, room, extraction into a temporary
 * folder, PrepareStagedTree and MoveIn, ending at the first step that does not succeed. The steps
 * share failures_, which gathers the reasons and yields the outcome, and storedMode_, which
 * extraction fills and the move reads. The installation folder changes only through the
 * transaction; the overload without one begins its own and ends it by commit or rollback.
 */
#include "installation/ReleaseInstallation.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>

#include "archive/ZipArchiver.h"
#include "archive/ZipRecords.h"
#include "platform/FileEntries.h"
#include "platform/FreeSpace.h"
#include "platform/Utf8Path.h"
#include "installation/ArchiveStepEvents.h"
#include "installation/InstalledFiles.h"
#include "installation/ParallelRemoval.h"
#include "release/RelativePaths.h"
#include "release/ReleaseVerification.h"

namespace {

using rw::archive::TZipArchiver;

// A folder of this installation inside the staging folder, removed with what it holds.
class WorkFolder {
  public:
    // Makes a fresh folder from the prefix; Path() is empty when that failed (errno tells).
    WorkFolder(const std::string& staging, const std::string& prefix) {
        // The "/" is added here because callers append relative paths directly to Path().
        if (const std::optional<std::string> made = MakeUniqueFolder(staging + prefix))
            path_ = *made + "/";
    }
    ~WorkFolder() {
        // Runs on every way out of Run, so a half-extracted tree goes as well as what a finished
        // move leaves behind.
        if (!path_.empty()) RemoveTreeTogether(path_);
    }
    // A copy would remove the same folder a second time, perhaps while the other still uses it.
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

// The staging folder as a path relative to the installation folder (ending in "/"), or
// empty when it lies elsewhere: release entries must never land in it.
std::string StagingInsideExeDir(const InstallPlace& place) {
    // With ExeDir "/opt/app/", staging "/opt/app/staging/" gives "staging/" and "/var/staging/"
    // gives empty. The prefix test needs the "/" at the end of ExeDir: without it "/opt/app2/"
    // would count as inside "/opt/app".
    if (place.ExeDir.empty() || !place.StagingFolder.starts_with(place.ExeDir)) return {};
    return place.StagingFolder.substr(place.ExeDir.size());
}

bool Exists(const std::string& path) { return EntryStatus(path).has_value(); }

std::string WithoutTrailingSlash(std::string path) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    return path;
}

// One run over one list of archives. It keeps references to the caller's place, transaction,
// monitor and notes, so all four must outlive it.
class Installation {
  public:
    Installation(const InstallPlace& place, TInstallTransaction& transaction,
                 ArchiveJobMonitor& monitor, std::vector<std::string>& notes)
        : place_(place),
          transaction_(transaction),
          monitor_(monitor),
          notes_(notes),
          failures_(monitor) {}

    StepOutcome Run(const std::vector<std::string>& releaseFiles);

  private:
    bool CheckSignatures(const std::vector<std::string>& releaseFiles);
    bool CheckRoom(const std::vector<std::string>& releaseFiles);
    bool Extract(const std::string& entry, const std::string& into);
    bool RefusedEntry(const std::string& archiveName);
    bool AllExtracted(const std::string& archiveName, const std::string& into);

    const InstallPlace& place_;
    TInstallTransaction& transaction_;
    ArchiveJobMonitor& monitor_;
    std::vector<std::string>& notes_;
    StepFailures failures_;
    // One engine for all archives in turn; RefusedEntry and AllExtracted read the entries of
    // whichever archive Extract opened last.
    TZipArchiver archiver_;
    // Whether the archive that wins each path stored a mode for it.
    std::map<std::string, bool> storedMode_;
};

StepOutcome Installation::Run(const std::vector<std::string>& releaseFiles) {
    // Going on with an empty list would stage an empty tree, and PrepareStagedTree would set aside
    // every file the last release brought.
    if (releaseFiles.empty()) return failures_.Outcome();
    // Comes before CheckRoom, which already opens and parses the archives.
    if (!CheckSignatures(releaseFiles)) return failures_.Outcome();

    MakeFolder(place_.StagingFolder, 0700);  // normally there, made by the download
    if (!CheckRoom(releaseFiles)) return failures_.Outcome();
    WorkFolder staged(place_.StagingFolder, "release-");
    if (staged.Path().empty()) {
        failures_.Fail("Cannot make a folder in " + Quoted(place_.StagingFolder) + ": " +
                       std::strerror(errno));
        return failures_.Outcome();
    }
    // All archives unpack into the same folder, so the list order decides which file wins a path
    // held by two of them.
    for (const std::string& entry : releaseFiles)
        if (!Extract(entry, staged.Path())) return failures_.Outcome();
    archiver_.CloseArchive();
    // The last stop check in this method; from here on the transaction starts to change the
    // installation.
    if (monitor_.StopRequested()) return failures_.Outcome();

    // Must come before MoveIn: it settles what the tree holds, taking account of the user's files
    // and adding the new list.
    const StepOutcome prepared = PrepareStagedTree(
        staged.Path(), {place_.ExeDir, place_.Kept, place_.Own}, transaction_, notes_);
    if (!prepared.Succeeded()) {
        failures_.Fail(prepared.ErrorText);
        return failures_.Outcome();
    }
    // Answers true for a file whose archive stored no mode, which then keeps the executable bits
    // of the file it replaces. A path missing from the map, such as the list PrepareStagedTree
    // wrote, answers false.
    const TreeMoveResult moved = transaction_.MoveIn(staged.Path(), [this](const std::string& path) {
        const auto found = storedMode_.find(path);
        return found != storedMode_.end() && !found->second;
    });
    if (!moved.Moved) failures_.Fail(moved.ErrorText);
    return failures_.Outcome();
}

// The names are shown up front because the whole list is verified in a single call.
bool Installation::CheckSignatures(const std::vector<std::string>& releaseFiles) {
    for (const std::string& entry : releaseFiles) monitor_.ShowItem(entry);
    const StepOutcome verified =
        VerifyStagedRelease(releaseFiles, place_.StagingFolder, place_.PublisherKeys);
    if (!verified.Succeeded()) failures_.Fail(verified.ErrorText);
    return verified.Succeeded();
}

// The extracted files must fit beside the archives before the first is written; the old
// files need no room, since they are only renamed aside.
bool Installation::CheckRoom(const std::vector<std::string>& releaseFiles) {
    // Sums the unpacked sizes over all archives. A path held by two archives counts twice, so the
    // sum can exceed what the tree finally takes.
    std::uint64_t needed = 0;
    for (const std::string& entry : releaseFiles) {
        TZipArchiver archiver;
        try {
            archiver.FileName = place_.StagingFolder + NormalisedRelative(entry);
            archiver.OpenArchive();
        } catch (const std::exception& error) {
            failures_.Fail("Cannot open " + Quoted(entry) + ": " + error.what());
            return false;
        }
        for (const rw::archive::TDirItem& item : archiver.Entries())
            needed += item.UncompressedSize();
    }
    const std::optional<std::uint64_t> free = FreeBytesAt(place_.StagingFolder);
    // Unknown free space does not stop the installation. With 500 bytes needed, 500 free passes
    // and 499 fails.
    if (free && *free < needed) {
        failures_.Fail("Not enough room to install the release in " +
                       Quoted(place_.StagingFolder) + ": " + std::to_string(needed) +
                       " bytes needed, " + std::to_string(*free) + " free");
        return false;
    }
    return true;
}

// Unpacks one archive over what earlier ones left in `into`. False means either that a reason is
// in failures_ or that the monitor asked to stop.
bool Installation::Extract(const std::string& entry, const std::string& into) {
    monitor_.ShowItem(entry);
    const std::string archiveName = Quoted(entry);
    // Connected anew for each archive since the texts name it; the handlers hold their own copy of
    // the name because they may outlive this call.
    ConnectEngineEvents(
        archiver_, monitor_, failures_,
        [archiveName](const std::string& item, const std::string& message) {
            return "Cannot extract " + Quoted(item) + " from " + archiveName + ": " + message;
        },
        [archiveName](const std::string& item, const std::string& reason) {
            return "Cannot extract " + Quoted(item) + " from " + archiveName + ": " + reason;
        });
    // Lets a later archive replace a file that an earlier one put in the tree.
    archiver_.Options.OverwriteMode = rw::archive::omAlways;
    archiver_.BaseDir = into;
    archiver_.FileMasks = {"*.*"};
    try {
        archiver_.FileName = place_.StagingFolder + NormalisedRelative(entry);
        archiver_.OpenArchive();
    } catch (const std::exception& error) {
        failures_.Fail("Cannot open " + archiveName + ": " + error.what());
        return false;
    }
    if (RefusedEntry(archiveName)) return false;
    try {
        archiver_.ExtractFiles();
    } catch (const std::exception& error) {
        failures_.Fail("Cannot extract " + archiveName + ": " + error.what());
        return false;
    }
    // A failure reported through the engine's events lands in failures_ without ExtractFiles
    // having to throw, so a normal return alone proves nothing.
    if (failures_.Failed() || monitor_.StopRequested()) return false;
    return AllExtracted(archiveName, into);
}

// An entry whose name leads outside the installation folder, into the staging folder or onto
// one of the updater's own files fails the whole release before anything of the archive is
// written.
bool Installation::RefusedEntry(const std::string& archiveName) {
    // Empty when staging lies outside the installation folder, which turns the staging test below
    // off.
    const std::string staging = StagingInsideExeDir(place_);
    for (const rw::archive::TDirItem& item : archiver_.Entries()) {
        const std::string name = NormalisedRelative(item.StoredName);
        const std::string path = WithoutTrailingSlash(name);
        if (path.empty() && item.IsFolder()) continue;  // "./": the folder itself
        // The added "/" makes whole segments compare: for "staging/", the entry "staging" is
        // refused and "staging2/x" is not.
        const bool intoStaging = !staging.empty() && (path + "/").starts_with(staging);
        if (!StaysInside(name) || intoStaging) {
            failures_.Fail("The entry " + Quoted(item.StoredName) + " of " + archiveName +
                           (intoStaging ? " leads into the staging folder"
                                        : " leads outside the installation folder"));
            return true;
        }
        std::string own = place_.Own.OwnFileAt(path);
        // The list file is refused even when the caller's Own does not name it, since
        // PrepareStagedTree writes that file into the tree itself.
        if (own.empty()) own = UpdaterFiles{{kInstalledListName}}.OwnFileAt(path);
        if (!own.empty()) {
            failures_.Fail("The entry " + Quoted(item.StoredName) + " of " + archiveName +
                           " would replace the updater's own " + Quoted(own) +
                           "; a release may not hold it");
            return true;
        }
    }
    return false;
}

// Every file the archive holds must now be there: the engine passes over some entries in
// silence, and an installation that lacks a file is no installation.
bool Installation::AllExtracted(const std::string& archiveName, const std::string& into) {
    for (const rw::archive::TDirItem& item : archiver_.Entries()) {
        const std::string path = WithoutTrailingSlash(NormalisedRelative(item.StoredName));
        if (path.empty() && item.IsFolder()) continue;
        if (!Exists(into + path)) {
            failures_.Fail("Cannot extract " + Quoted(item.StoredName) + " from " + archiveName +
                           ": the entry was not written");
            return false;
        }
        // Unix archives keep the file mode in the upper 16 bits: 0x81A40000 gives 0100644, so a
        // mode is stored; zero there, or another host system, means none. Assigning over an
        // earlier archive's answer matches the overwriting of its file.
        if (!item.IsFolder())
            storedMode_[path] =
                item.HostSystem() == rw::archive::kHostUnix && (item.ExternalAttributes() >> 16) != 0;
    }
    return true;
}

}  // namespace

// Neither commits nor rolls back; that stays with the caller. Without `notes` the lines go into a
// local list and are dropped.
StepOutcome InstallRelease(const std::vector<std::string>& releaseFiles, const InstallPlace& place,
                           TInstallTransaction& transaction, ArchiveJobMonitor& monitor,
                           std::vector<std::string>* notes) {
    std::vector<std::string> unused;
    Installation installation(place, transaction, monitor, notes ? *notes : unused);
    return installation.Run(releaseFiles);
}

StepOutcome InstallRelease(const std::vector<std::string>& releaseFiles, const InstallPlace& place,
                           ArchiveJobMonitor& monitor) {
    std::string error;
    std::optional<TInstallTransaction> transaction = TInstallTransaction::Begin(
        {place.ExeDir, place.StagingFolder, place.Sync, {}}, TransactionPlan{}, error);
    if (!transaction) return StepOutcome::Failed("Cannot install the release: " + error);
    StepOutcome outcome = InstallRelease(releaseFiles, place, *transaction, monitor);
    // Exactly one of the two ends the transaction; a cancelled run is rolled back like a failed
    // one.
    const TransactionEnd end = outcome.Succeeded() ? transaction->Commit() : transaction->RollBack();
    if (!end.Ok()) {
        // A failed commit turns success into failure before its text is added; a failed rollback
        // only extends the reason already there.
        if (outcome.Succeeded()) outcome = StepOutcome::Failed("Cannot install the release");
        outcome.ErrorText += "; " + end.Text;
    }
    return outcome;
}
