/*
 * Stores the action list, reads it from its INI file into a TActionList, writes such a list back
 * as text, and answers which delta fits an installation and how much it will download. Lists are
 * kept as numbered keys counted from 1, and the number ties a file or delta to its size and hash.
 * Reading turns a missing or unusable size into -1, which the writer and PlannedDownloadSize treat
 * as "not stated".
 */
#include "upgrade/ActionList.h"

#include <charconv>

#include "platform/Files.h"
#include "documents/ProfileFile.h"

namespace {

// "prefix1", "prefix2", ... for as long as the next key is present, whatever its value.
std::vector<std::string> NumberedEntries(const TProfileFile& file, const char* section,
                                         const std::string& prefix) {
    std::vector<std::string> entries;
    for (int n = 1;; ++n) {
        const std::string key = prefix + std::to_string(n);
        // The first gap ends the list: with filename1 and filename3 present, only the first is
        // read. An empty value still takes its place, so later entries keep the number their size
        // and hash keys use.
        if (!file.HasKey(section, key)) break;
        entries.push_back(file.ReadString(section, key, ""));
    }
    return entries;
}

// A size key's value; -1 when it is missing or not a whole number.
std::int64_t ReadSize(const TProfileFile& file, const std::string& key) {
    const std::string size = file.ReadString("release", key, "");
    std::int64_t value = -1;
    const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), value);
    // The whole text must be a number that fits: "120" gives 120, while "120 KB" stops before the
    // end, "-3" is negative and an empty text does not parse, so each of these gives -1.
    return error == std::errc() && end == size.data() + size.size() && value >= 0 ? value : -1;
}

}  // namespace

bool StoreActionList(const std::string& exeDir, const std::string& body) {
    try {
        ReplaceOwnFile(exeDir + kActionListFileName, body);
        // True only once the file has been replaced; a standard exception on the way becomes
        // false, so the caller must look at the result.
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

TActionList ReadActionListFile(const std::string& path) {
    const TProfileFile file(path);
    TActionList list;
    list.DownloadServer1 = file.ReadString("release", "download_server_adr1", "");
    list.DownloadServer2 = file.ReadString("release", "download_server_adr2", "");
    list.ReleaseFiles = NumberedEntries(file, "release", "filename");
    // One digest is added per file, even when its keys are missing (size -1, empty hash), so
    // ReleaseDigests has the length of ReleaseFiles and the same index fits both.
    for (std::size_t n = 1; n <= list.ReleaseFiles.size(); ++n) {
        const std::string number = std::to_string(n);
        list.ReleaseDigests.push_back({ReadSize(file, "filesize" + number),
                                       file.ReadString("release", "filehash" + number, "")});
    }
    // The delta_from keys alone set how many deltas there are; a delta_file2 without a delta_from2
    // is not read.
    const std::vector<std::string> deltaSources = NumberedEntries(file, "release", "delta_from");
    for (std::size_t n = 1; n <= deltaSources.size(); ++n) {
        const std::string number = std::to_string(n);
        // Keys count from 1 and the vector from 0, so delta_from1 is deltaSources[0]. Missing
        // companion keys leave an empty file name, size -1 or an empty hash.
        list.Deltas.push_back({deltaSources[n - 1],
                               file.ReadString("release", "delta_file" + number, ""),
                               {ReadSize(file, "delta_size" + number),
                                file.ReadString("release", "delta_hash" + number, "")}});
    }
    list.DownloadDir = file.ReadString("release", "filedir", "");
    list.PublisherKeys = file.ReadString("release", "release_public_key", "");
    list.DownloadRetries = file.ReadInteger("release", "download_retries", 0);
    // Only the number 1 switches this on; a missing key or another number leaves it off.
    list.ReplaceUpdater = file.ReadInteger("release", "Upgrade_Renew_Warden", 0) == 1;
    list.CheckShortcuts = file.ReadBool("release", "check_shortcuts", false);
    list.SavePaths = NumberedEntries(file, "save_action", "path");
    list.FilesToDelete = NumberedEntries(file, "files_to_delete", "file");
    list.FoldersToDelete = NumberedEntries(file, "folders_to_delete", "dir");
    list.KeepMasks = NumberedEntries(file, "files_to_keep", "mask");
    list.SaveKeep = file.ReadInteger("save_action", "keep", kDefaultSaveKeep);
    return list;
}

namespace {

void WriteNumbered(std::string& text, const std::string& key,
                   const std::vector<std::string>& values) {
    // Numbers from 1 without gaps, as NumberedEntries needs to read the entries back: the values
    // "a" and "b" under "path" become path1=a and path2=b.
    for (std::size_t i = 0; i < values.size(); ++i)
        text += key + std::to_string(i + 1) + "=" + values[i] + "\n";
}

}  // namespace

// Writes the keys ReadActionListFile looks for, in the same sections. Several optional values are
// left out when they equal what the reader assumes for a missing key.
std::string ActionListText(const TActionList& list) {
    std::string text = "[release]\n";
    if (!list.DownloadServer1.empty())
        text += "download_server_adr1=" + list.DownloadServer1 + "\n";
    if (!list.DownloadServer2.empty())
        text += "download_server_adr2=" + list.DownloadServer2 + "\n";
    text += "filedir=" + list.DownloadDir + "\n";
    for (std::size_t i = 0; i < list.ReleaseFiles.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        text += "filename" + number + "=" + list.ReleaseFiles[i] + "\n";
        // A list built in memory may have fewer digests than files. The file name is already
        // written by then, and its missing size and hash read back as -1 and empty.
        if (i >= list.ReleaseDigests.size()) continue;
        const TArchiveDigest& digest = list.ReleaseDigests[i];
        if (digest.Size >= 0) text += "filesize" + number + "=" + std::to_string(digest.Size) + "\n";
        if (!digest.Sha256.empty()) text += "filehash" + number + "=" + digest.Sha256 + "\n";
    }
    for (std::size_t i = 0; i < list.Deltas.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        const TDeltaOffer& delta = list.Deltas[i];
        text += "delta_from" + number + "=" + delta.From + "\n";
        text += "delta_file" + number + "=" + delta.File + "\n";
        // Written even when the size is -1: ReadSize refuses negative numbers, so it reads back as
        // -1 again.
        text += "delta_size" + number + "=" + std::to_string(delta.Digest.Size) + "\n";
        text += "delta_hash" + number + "=" + delta.Digest.Sha256 + "\n";
    }
    text += "download_retries=" + std::to_string(list.DownloadRetries) + "\n";
    text += "check_shortcuts=" + std::string(list.CheckShortcuts ? "1" : "0") + "\n";
    text += "Upgrade_Renew_Warden=" + std::string(list.ReplaceUpdater ? "1" : "0") + "\n";
    if (!list.PublisherKeys.empty()) text += "release_public_key=" + list.PublisherKeys + "\n";
    // The section is needed for either of its two contents: a keep count other than the default
    // must stand under [save_action] even when there are no paths to save.
    if (!list.SavePaths.empty() || list.SaveKeep != kDefaultSaveKeep) {
        text += "[save_action]\n";
        WriteNumbered(text, "path", list.SavePaths);
        if (list.SaveKeep != kDefaultSaveKeep)
            text += "keep=" + std::to_string(list.SaveKeep) + "\n";
    }
    if (!list.FilesToDelete.empty()) {
        text += "[files_to_delete]\n";
        WriteNumbered(text, "file", list.FilesToDelete);
    }
    if (!list.FoldersToDelete.empty()) {
        text += "[folders_to_delete]\n";
        WriteNumbered(text, "dir", list.FoldersToDelete);
    }
    if (!list.KeepMasks.empty()) {
        text += "[files_to_keep]\n";
        WriteNumbered(text, "mask", list.KeepMasks);
    }
    return text;
}

std::optional<TDeltaOffer> DeltaFrom(const TActionList& list, const std::string& installed) {
    // The first entry with exactly the same version text wins. An empty installed version matches
    // nothing, not even an entry whose delta_from is blank, which the reader keeps.
    for (const TDeltaOffer& delta : list.Deltas)
        if (delta.From == installed && !installed.empty()) return delta;
    return std::nullopt;
}

std::optional<std::int64_t> PlannedDownloadSize(const TActionList& list,
                                                const std::string& installed) {
    // A matching delta stands for the whole download. If its size is not stated there is no
    // answer, and the full files are not added up in its place.
    if (const std::optional<TDeltaOffer> delta = DeltaFrom(list, installed)) {
        if (delta->Digest.Size >= 0) return delta->Digest.Size;
        return std::nullopt;
    }
    // A list without digests gives no answer, so that an unknown size is not taken for a download
    // of 0 bytes.
    if (list.ReleaseDigests.empty()) return std::nullopt;
    std::int64_t total = 0;
    // Sizes of 100 and 250 give 350; 100 and -1 give no answer, since a partial sum would promise
    // too little.
    for (const TArchiveDigest& digest : list.ReleaseDigests) {
        if (digest.Size < 0) return std::nullopt;  // a list that does not say
        total += digest.Size;
    }
    return total;
}
