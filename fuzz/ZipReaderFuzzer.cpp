// Fuzz target of the archive engine's reader: opens the bytes as an archive, lists it and
// extracts it into a fresh folder, as the installation does. Only the engine's own error may
// leave it, and nothing may land outside the folder.

#include <algorithm>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "FuzzSupport.h"
#include "archive/PathNames.h"
#include "archive/ZipArchiver.h"

namespace {

namespace fs = std::filesystem;
using namespace rw::archive;

// Caps that keep one input's work small: items extracted and bytes they may declare.
constexpr int kMaxItems = 64;
constexpr std::uint64_t kMaxDeclaredBytes = 8 << 20;

bool Below(const fs::path& path, const fs::path& folder) {
    const std::string relative = path.lexically_relative(folder).generic_string();
    return !relative.empty() && relative != ".." && relative.rfind("../", 0) != 0;
}

// Everything below `root` lies inside `base` (a folder two levels down), and every link there
// that resolves at all resolves inside it.
void CheckContained(const fs::path& root, const fs::path& base) {
    const fs::path realBase = fs::canonical(base);
    const auto options = fs::directory_options::skip_permission_denied;
    for (auto it = fs::recursive_directory_iterator(root, options); it != fs::end(it); ++it) {
        const fs::path& path = it->path();
        if (path == base || path == base.parent_path()) continue;
        rw::fuzz::Check(Below(path, base), "an item landed outside the base folder");
        std::error_code error;
        if (!it->is_symlink()) continue;
        const fs::path resolved = fs::canonical(path, error);
        // A link that leads nowhere (or in a circle) opens nothing outside.
        if (!error) rw::fuzz::Check(Below(resolved, realBase), "a link leads outside the base");
    }
}

// Stored modes may take the owner's rights away; the next run needs the folder gone.
void RemoveTree(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error))) return;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (!entry.is_symlink()) RemoveTree(entry.path());
    fs::remove_all(folder, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string archive = rw::fuzz::ScratchFile("input.zip", rw::fuzz::Bytes(data, size));
    const fs::path root = rw::fuzz::ScratchFolder() + "run";
    const fs::path base = root / "inside" / "base";
    RemoveTree(root);
    fs::create_directories(base);

    TZipArchiver zip;
    zip.FileName = archive;
    zip.BaseDir = base.string() + "/";
    zip.FileMasks = {"*.*"};
    zip.Options.OverwriteMode = omAlways;
    zip.OnProcessFileFailure = [](TZABaseArchiver&, const std::string&, TZAProcessOperation, int,
                                  int, const std::string&,
                                  TZAAction& action) { action = fxaIgnore; };
    try {
        zip.OpenArchiveWithMode(kModeReadOnly);
        // Listing: what the installation looks at before it extracts.
        std::unordered_map<std::string, std::uint64_t> declared;
        for (const TDirItem& item : zip.Entries()) {
            std::uint64_t& bytes = declared[ToSlashes(item.StoredName)];
            bytes = std::max(bytes, item.UncompressedSize());
        }
        int items = 0;
        std::uint64_t budget = kMaxDeclaredBytes;
        zip.OnConfirmProcessFile = [&](TZABaseArchiver&, const std::string& name,
                                       TZAProcessOperation, bool& confirm) {
            const auto found = declared.find(name);
            const std::uint64_t bytes = found == declared.end() ? budget + 1 : found->second;
            confirm = ++items <= kMaxItems && bytes <= budget;
            if (confirm) budget -= bytes;
        };
        zip.ExtractFiles();
    } catch (const EZAException&) {
        // The engine's own error for a damaged archive: expected. Any other escapes.
    }
    zip.CloseArchive();
    CheckContained(root, base);
    return 0;
}
