#include "release/DeltaContent.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/FileEntries.h"
#include "platform/Utf8Path.h"
#include "release/DeltaPatch.h"

namespace {

namespace fs = std::filesystem;

std::optional<std::string> ReadBytes(const std::string& path) {
    std::ifstream file(Utf8Path(path), std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::string WriteBytes(const fs::path& path, const std::string& bytes) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    std::ofstream file(path, std::ios::binary);
    file << bytes;
    file.close();
    return file ? std::string() : "cannot write \"" + path.string() + "\"";
}

}  // namespace

std::optional<FileTree> ReadFileTree(const std::string& root, std::string& error) {
    FileTree tree;
    std::error_code failure;
    const fs::path top = Utf8Path(root);
    for (fs::recursive_directory_iterator it(top, failure), end; !failure && it != end;
         it.increment(failure)) {
        if (it->is_symlink(failure) || !it->is_regular_file(failure)) continue;
        const std::string path = it->path().string();
        const auto digest = FileDigestOf(path);
        const std::optional<TEntryStatus> st = FollowedEntryStatus(path);
        if (!digest || !st) {
            error = "cannot read \"" + path + "\"";
            return std::nullopt;
        }
        tree[fs::relative(it->path(), top).generic_string()] = {*digest, st->permissions & 07777};
    }
    if (failure) {
        error = "cannot read \"" + root + "\": " + failure.message();
        return std::nullopt;
    }
    return tree;
}

std::string WriteDeltaContent(const std::string& oldRoot, const FileTree& oldTree,
                              const std::string& newRoot, const FileTree& newTree,
                              const TDeltaManifest& header, const std::string& folder,
                              const std::function<bool(const std::string&)>& whole) {
    TDeltaManifest manifest = header;
    for (const auto& [path, file] : newTree) {
        DeltaEntry entry{DeltaAction::Keep, path, file.Mode, -1, {}, file.Digest.Size,
                         file.Digest.Sha256};
        const auto old = oldTree.find(path);
        if (old == oldTree.end() || (whole && whole(path))) {
            entry.Action = DeltaAction::Add;
            const fs::path added = Utf8Path(folder + AddedEntryName(path));
            std::error_code error;
            fs::create_directories(added.parent_path(), error);
            fs::copy_file(Utf8Path(newRoot + path), added, error);
            if (error) return "cannot copy \"" + path + "\": " + error.message();
        } else if (old->second.Digest != file.Digest) {
            entry.Action = DeltaAction::Patch;
            entry.OldSize = old->second.Digest.Size;
            entry.OldSha256 = old->second.Digest.Sha256;
            const auto oldBytes = ReadBytes(oldRoot + path);
            const auto newBytes = ReadBytes(newRoot + path);
            if (!oldBytes || !newBytes) return "cannot read \"" + path + "\"";
            std::string error;
            const auto patch = MakePatch(*oldBytes, *newBytes, error);
            if (!patch) return "cannot patch \"" + path + "\": " + error;
            if (std::string failed = WriteBytes(Utf8Path(folder + PatchEntryName(path)), *patch);
                !failed.empty())
                return failed;
        }
        manifest.Entries.push_back(std::move(entry));
    }
    for (const auto& [path, file] : oldTree)
        if (!newTree.contains(path))
            manifest.Entries.push_back(
                {DeltaAction::Delete, path, 0, file.Digest.Size, file.Digest.Sha256, -1, {}});
    return WriteBytes(Utf8Path(folder + kDeltaManifestName),
                      CompressText(DeltaManifestText(manifest)));
}
