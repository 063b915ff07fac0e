/*
 * Makes repeatable test data, lists whole trees, and puts a tmpfs mount and the minisign tool
 * behind objects that clean up after themselves. Generated content depends only on the arguments
 * and on fixed seeds, so a test can build the same bytes again and compare. Shell work goes
 * through RunCommand with each path quoted, and a non-zero exit becomes an exception; a failed
 * mount is only remembered in mounted_. A MinisignKey creates its key files when constructed, and
 * Sign uses the secret one from that folder for as long as the object lives.
 */
#include "ReleaseFixtures.h"

#include <sys/mount.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

namespace test {

std::string TreeListing(const std::string& root) {
    std::string listing;
    // The cd makes the names relative, so trees in different places can compare equal. Names reach
    // sha256sum separated by NUL, which keeps spaces and line breaks intact, and -r skips it when
    // there are no files.
    const std::string command = "cd " + Quote(root) +
                                " && find . -mindepth 1 -printf '%P %y %m\\n' | LC_ALL=C sort"
                                " && find . -type f -print0 | LC_ALL=C sort -z |"
                                " xargs -0r sha256sum";
    if (RunCommand(command, &listing) != 0) throw std::runtime_error("cannot list " + root);
    return listing;
}

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    // Taking the low byte of mt19937 directly keeps the bytes equal on every standard library; the
    // standard's distributions do not promise that.
    for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

std::string ExecutableLike(std::size_t instructions, int version) {
    constexpr std::uint32_t kBase = 0x401000;
    constexpr std::size_t kInserted = 300;
    const std::size_t insertAt = instructions / 3;
    std::mt19937 generator(11);
    std::vector<std::pair<unsigned char, std::size_t>> code;  // opcode, target instruction
    for (std::size_t i = 0; i < instructions; ++i)
        code.push_back({static_cast<unsigned char>(generator() % 24), generator() % instructions});
    if (version == 2) {
        std::mt19937 other(12);
        std::vector<std::pair<unsigned char, std::size_t>> block;
        for (std::size_t i = 0; i < kInserted; ++i)
            block.push_back({static_cast<unsigned char>(other() % 24), other() % instructions});
        // Insert first, then renumber: the block's targets use the old numbering too. With 900
        // instructions insertAt is 300, so target 299 stays and 300 becomes 600.
        code.insert(code.begin() + static_cast<std::ptrdiff_t>(insertAt), block.begin(), block.end());
        for (auto& [opcode, target] : code)
            if (target >= insertAt) target += kInserted;
    }
    std::string bytes;
    for (const auto& [opcode, target] : code) {
        bytes.push_back(static_cast<char>(opcode));
        // Each instruction takes 5 bytes, so target 600 has address 0x401000 + 3000 = 0x401BB8,
        // written low byte first as B8 1B 40 00.
        const std::uint32_t address = kBase + static_cast<std::uint32_t>(5 * target);
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((address >> (8 * i)) & 0xFF));
    }
    return bytes;
}

// The names are appended directly, so root must end in "/".
void MakeInstallationTree(const std::string& root) {
    WriteFile(root + "app.bin", "#!/bin/sh\necho app\n", 0755);
    WriteFile(root + "settings.cfg", "read only\n", 0444);
    WriteFile(root + ".hidden", "hidden file\n", 0600);
    WriteFile(root + "lib/libx.so", std::string(50000, 'L') + "library", 0644);
    WriteFile(root + "lib/.config/state", "hidden folder\n", 0644);
    WriteFile(root + "data/sub/deep/note.txt", "deep\n", 0640);
    WriteFile(root + "data/empty.dat", "", 0644);
    WriteFile(root + "data/noise.bin", RandomBytes(200000, 7), 0644);
    WriteFile(root + "tools/run.sh", "#!/bin/sh\nexit 0\n", 0750);
}

SmallDisk::SmallDisk(std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    // When the mount is refused, Path() is still an ordinary folder without a size limit, so a
    // test must ask Mounted() first.
    mounted_ = ::mount("tmpfs", dir_.Path().c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    // Runs before dir_ is destroyed, so TempDir then removes a plain folder. MNT_DETACH works even
    // while a file on the disk is still open.
    if (mounted_) ::umount2(dir_.Path().c_str(), MNT_DETACH);
}

MinisignKey::MinisignKey() {
    std::string output;
    const std::string command =
        "minisign -G -W -p " + Quote(dir_ / "key.pub") + " -s " + Quote(dir_ / "key.sec");
    if (RunCommand(command, &output) != 0) throw std::runtime_error("minisign -G: " + output);
    const std::string pub = ReadFile(dir_ / "key.pub");
    const std::size_t line = pub.find('\n');
    // The key is the second line, after a comment. With line breaks at 40 and 97 it starts at 41
    // and has 97 - 40 - 1 = 56 characters.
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

}  // namespace test
