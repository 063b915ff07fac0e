#include "TestSupport.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "TestFiles.h"
#include "archive/ZipArchiver.h"

namespace rw::archive::test {

namespace fs = std::filesystem;

Bytes ReadBytes(const std::string& path) {
    const std::string bytes = ::ReadFile(path);
    return Bytes(bytes.begin(), bytes.end());
}

std::string ReadText(const std::string& path) { return ::ReadFile(path); }

// Unlike the shared WriteFile, the mode stays what the process's umask gives a new file and
// what an earlier step set on an existing one: mode tests depend on it.
void WriteText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    WriteText(path, std::string(bytes.begin(), bytes.end()));
}

bool Exists(const std::string& path) { return ::Exists(path); }

// Follows a link, unlike the shared ModeOf: the archive tests ask what a link's target got.
std::uint32_t ModeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

void SetLocalTime(const std::string& path, int year, int month, int day, int hour, int minute,
                  int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    const struct timeval times[2] = {{when, 0}, {when, 0}};
    ::utimes(path.c_str(), times);
}

void PackFolder(const std::string& archive, const std::string& folder) {
    TZipArchiver zip;
    zip.FileName = archive;
    zip.BaseDir = folder;
    zip.OpenArchive();
    zip.AddFiles("*.*");
}

std::vector<std::string> ListTree(const std::string& root) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(entry.path(), root).string();
        if (entry.is_directory()) rel += "/";
        out.push_back(rel);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace rw::archive::test
