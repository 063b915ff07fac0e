/*
 * Helpers for tests that work on real files and real command-line tools. Whatever needs an outside
 * program goes through RunCommand as one shell line, with its paths passed through Quote first.
 * TreeListing and the MinisignKey methods turn a failed command into an exception, so a test
 * cannot go on with a partial listing or without its key.
 */
#include "TransferTestSupport.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace rw::transfer::test {

namespace fs = std::filesystem;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::string& path, const std::string& text, unsigned mode) {
    fs::create_directories(fs::path(path).parent_path());
    // A file left read-only by an earlier mode could not be opened for writing, so it is made
    // writable first; the requested mode is set after the write.
    if (Exists(path)) ::chmod(path.c_str(), 0644);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
}

// lstat does not follow links, so a symbolic link whose target is gone still counts as existing.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A missing path gives 0, the same as a file with no permission bits at all.
unsigned ModeOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

int RunCommand(const std::string& command, std::string* output) {
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 4096> buffer{};
    std::string text;
    // The output is read to its end before pclose, so a command that prints more than the pipe
    // holds is not left blocked.
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        text.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    if (output) *output = text;
    // A shell ended by a signal has no exit code and gives -1, as a failed popen does.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // added and a new one opened: a'b becomes 'a'\''b'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string TreeListing(const std::string& root) {
    std::string listing;
    // First path, type and permissions of each entry, then the checksums of regular files. Sorting
    // by bytes makes two listings comparable as plain strings, whatever order find returns.
    const std::string command = "cd " + Quote(root) +
                                " && find . -mindepth 1 -printf '%P %y %m\\n' | LC_ALL=C sort"
                                " && find . -type f -print0 | LC_ALL=C sort -z |"
                                " xargs -0r sha256sum";
    if (RunCommand(command, &listing) != 0) throw std::runtime_error("cannot list " + root);
    return listing;
}

MinisignKey::MinisignKey() {
    std::string output;
    const std::string command =
        "minisign -G -W -p " + Quote(dir_ / "key.pub") + " -s " + Quote(dir_ / "key.sec");
    if (RunCommand(command, &output) != 0) throw std::runtime_error("minisign -G: " + output);
    const std::string pub = ReadText(dir_ / "key.pub");
    const std::size_t line = pub.find('\n');
    // The key is the second line of the file, after the comment line.
    publicKey_ = pub.substr(line + 1, pub.find('\n', line + 1) - line - 1);
}

void MinisignKey::Sign(const std::string& file, bool legacy,
                       const std::string& trustedComment) const {
    std::string output;
    const std::string command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " +
                                Quote(dir_ / "key.sec") + " -t " + Quote(trustedComment) + " -m " +
                                Quote(file);
    if (RunCommand(command, &output) != 0) throw std::runtime_error("minisign -S: " + output);
}

}  // namespace rw::transfer::test
