// ParallelRemoval: see the header.
#include "installation/ParallelRemoval.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "platform/FileEntries.h"

namespace {

// Removals in flight at once: enough to fill the device's queue, few enough to cost nothing
// on a disk without discard.
constexpr std::size_t kRemovers = 8;
// Fewer removals than this are done on the calling thread.
constexpr std::size_t kWorthThreads = 16;

void EachTogether(const std::vector<std::string>& paths,
                  const std::function<void(const std::string&)>& remove) {
    if (paths.size() < kWorthThreads) {
        for (const std::string& path : paths) remove(path);
        return;
    }
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t at; (at = next.fetch_add(1)) < paths.size();) remove(paths[at]);
    };
    std::vector<std::thread> removers;
    const std::size_t count = std::min(kRemovers, paths.size() / kWorthThreads + 1);
    for (std::size_t i = 1; i < count; ++i) removers.emplace_back(work);
    work();
    for (std::thread& remover : removers) remover.join();
}

// Every entry below `folder` ("/" ended): files and links into `files`, folders into
// `folders` by depth.
void Collect(const std::string& folder, std::size_t depth, std::vector<std::string>& files,
             std::map<std::size_t, std::vector<std::string>>& folders) {
    const auto names = FolderEntryNames(folder);
    if (!names) return;
    for (const std::string& name : *names) {
        const std::string path = folder + name;
        const auto status = EntryStatus(path);
        if (!status) continue;
        if (status->kind == TEntryKind::Folder) {
            folders[depth + 1].push_back(path);
            Collect(path + "/", depth + 1, files, folders);
        } else {
            files.push_back(path);
        }
    }
}

}  // namespace

void RemoveEntriesTogether(const std::vector<std::string>& paths) {
    std::vector<std::string> files, folders;
    for (const std::string& path : paths) {
        const auto status = EntryStatus(path);
        if (!status) continue;
        (status->kind == TEntryKind::Folder ? folders : files).push_back(path);
    }
    EachTogether(files, [](const std::string& path) { RemoveFileEntry(path); });
    // Deepest first, so a folder set aside inside another empties before its parent goes.
    std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
        return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
    });
    for (const std::string& path : folders) RemoveEmptyFolder(path);
}

void RemoveTreeTogether(const std::string& folder) {
    std::string root = folder;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    const auto status = EntryStatus(root);
    if (!status) return;
    if (status->kind != TEntryKind::Folder) {
        RemoveFileEntry(root);
        return;
    }
    std::vector<std::string> files;
    std::map<std::size_t, std::vector<std::string>> folders;
    Collect(root + "/", 0, files, folders);
    EachTogether(files, [](const std::string& path) { RemoveFileEntry(path); });
    for (auto level = folders.rbegin(); level != folders.rend(); ++level)
        EachTogether(level->second, [](const std::string& path) { RemoveEmptyFolder(path); });
    RemoveEmptyFolder(root);
}
