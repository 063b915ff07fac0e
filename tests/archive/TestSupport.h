#pragma once

#include "ShellCommand.h"
// Helpers of the archive tests: a temporary folder that cleans up after itself, whole-file
// reads and writes, fixed file times and running the peer tools.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "TempDir.h"

namespace rw::archive::test {

class ScratchFolder {
  public:
    ScratchFolder() : path_(folder_.Path() + "/") {}
    const std::string& path() const { return path_; }  // with a trailing "/"
    std::string operator/(const std::string& name) const { return path_ + name; }

  private:
    TempDir folder_;
    std::string path_;
};

using Bytes = std::vector<std::uint8_t>;

Bytes ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);
// Writes the file, creating its folders.
void WriteText(const std::string& path, const std::string& text);
void WriteBytes(const std::string& path, const Bytes& bytes);
bool Exists(const std::string& path);
std::uint32_t ModeOf(const std::string& path);
// Sets the last-write time to the given local time.
void SetLocalTime(const std::string& path, int year, int month, int day, int hour, int minute,
                  int second);

// Runs a shell command; returns its exit status and puts standard output and error in output.
using ::Quote;
using ::RunCommand;
// Packs every file and folder below folder into archive (created or added to) with the
// engine's defaults.
void PackFolder(const std::string& archive, const std::string& folder);
// Every regular file and folder below root, as relative paths ("a/", "a/b.txt"), sorted.
std::vector<std::string> ListTree(const std::string& root);

}  // namespace rw::archive::test
