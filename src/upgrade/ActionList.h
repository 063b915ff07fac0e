// The action list: the update server's instruction sheet for one upgrade (request 3),
// stored as "actionlist.ini" in the installation folder and read from there.
//
// Pure apart from the file it writes and reads; main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "release/ReleaseManifest.h"

inline constexpr const char* kActionListFileName = "actionlist.ini";
// How many backups of earlier versions stay when the list does not say.
inline constexpr int32_t kDefaultSaveKeep = 3;

// A delta release the list offers: the file that leads from `From` to the list's version, in
// the release folder beside the full archives.
struct TDeltaOffer {
    std::string From;
    std::string File;
    TArchiveDigest Digest;
    bool operator==(const TDeltaOffer&) const = default;
};

struct TActionList {
    std::string DownloadServer1;
    std::string DownloadServer2;
    std::string DownloadDir;
    int32_t DownloadRetries = 0;
    std::vector<std::string> ReleaseFiles;
    std::vector<TArchiveDigest> ReleaseDigests;  // one for each of ReleaseFiles
    std::vector<std::string> SavePaths;
    std::vector<std::string> FilesToDelete;
    std::vector<std::string> FoldersToDelete;
    // The user's files once installed ("mask" + n of "files_to_keep"): never overwritten.
    std::vector<std::string> KeepMasks;
    // How many backups stay in the installation's backup folder ("keep" of "save_action").
    int32_t SaveKeep = kDefaultSaveKeep;
    bool ReplaceUpdater = false;  // "Upgrade_Renew_Warden" is exactly 1
    bool CheckShortcuts = false;
    // Keys an updater without deltas does not read ("delta_fromN", "delta_fileN",
    // "delta_sizeN", "delta_hashN"), so such an updater still reads the list.
    std::vector<TDeltaOffer> Deltas;
    // "release_public_key": the publisher keys an installation trusts once this release is
    // installed, replacing its own release_public_key at the commit (a key rotation that
    // leaves the other settings alone). Empty: the installation keeps its keys.
    std::string PublisherKeys;
};

// The offer of a delta from `installed`; none when the list has none.
std::optional<TDeltaOffer> DeltaFrom(const TActionList& list, const std::string& installed);

// How many bytes the release download will fetch for `installed`: the delta's size when the
// list offers a delta from it, the release archives' total otherwise; none when the list
// does not give those sizes.
std::optional<std::int64_t> PlannedDownloadSize(const TActionList& list,
                                                const std::string& installed);

// The action list of an upgrade, or why it was not obtained.
struct TActionListReply {
    std::optional<TActionList> List;
    std::string Failure;  // for the upgrade log; empty when the list was obtained
};

// Writes the reply byte for byte as `exeDir` + "actionlist.ini", readable by its owner only,
// replacing an older one; a link in its place is replaced, never followed. False when it
// cannot be written (read-only folder, full disk): the list is then not obtained.
bool StoreActionList(const std::string& exeDir, const std::string& body);

// Reads a stored action list. Every value is read, so a file without the keys (or no INI
// text at all) gives empty lists, empty addresses, 0 retries and both flags false. Numbered
// entries count from 1 and end at the first missing number.
TActionList ReadActionListFile(const std::string& path);

// The action list as the update server serves it: INI text that ReadActionListFile reads
// back to the same list (numbered keys from 1; servers and digests written where known).
std::string ActionListText(const TActionList& list);
