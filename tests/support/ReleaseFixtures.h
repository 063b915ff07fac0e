// Helpers of the release, installation, upgrade and tool tests: peer tools, publisher keys made by the real minisign, and a
// listing of a whole tree that shows any change of bytes, modes or names. Folders and files
// come from TempDir.h and TestFiles.h.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ShellCommand.h"
#include "TempDir.h"
#include "TestFiles.h"

namespace test {

// Runs a shell command; returns its exit status, with standard output and error in output.
using ::Quote;
using ::RunCommand;

// One line per entry below root, sorted: relative path, type, permission bits, and for files
// the SHA-256 of the content. Two equal listings mean an unchanged tree.
std::string TreeListing(const std::string& root);

// Bytes that do not compress, the same for the same seed.
std::string RandomBytes(std::size_t size, unsigned seed);

// A made-up executable of about 5 x `instructions` bytes: one-byte opcodes, each with a
// four-byte absolute address of another instruction. Version 2 inserts a block of code a
// third of the way in, so every address beyond it shifts: the change a rebuild makes.
std::string ExecutableLike(std::size_t instructions, int version);

// A small installation below root: an executable, a read-only file, hidden files, files in
// nested subfolders, an empty file and one that does not compress.
void MakeInstallationTree(const std::string& root);

// A tmpfs of the given size mounted on a fresh folder, for full-disk cases; unmounted at
// the end. Mounting needs privileges: Mounted() says whether it worked.
class SmallDisk {
  public:
    explicit SmallDisk(std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return mounted_; }
    std::string Path() const { return dir_.PathWithSlash(); }

  private:
    TempDir dir_;
    bool mounted_ = false;
};

// A minisign key pair without a password, made by the minisign tool in its own folder.
class MinisignKey {
  public:
    MinisignKey();
    // The base64 line of the public key, as release_public_key holds it.
    const std::string& PublicKey() const { return publicKey_; }
    // Signs file into file + ".minisig": pre-hashed, or the legacy form.
    void Sign(const std::string& file, bool legacy = false,
              const std::string& trustedComment = "release") const;

  private:
    TempDir dir_;
    std::string publicKey_;
};

// The names the tools tests still use for a folder ending in "/" and for whole files.
class Scratch {
  public:
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return dir_ / name; }

  private:
    TempDir dir_;
    std::string path_ = dir_.PathWithSlash();
};
inline std::string ReadText(const std::string& path) { return ReadFile(path); }
inline void WriteText(const std::string& path, const std::string& text, unsigned mode = 0644) {
    WriteFile(path, text, mode);
}

}  // namespace test
