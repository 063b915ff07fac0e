// A fresh temporary folder for one test, removed with everything in it afterwards. The one
// temporary-folder class of the tests.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

class TempDir {
  public:
    // A name no one has taken, made by this process alone (creating a folder that exists
    // fails), so parallel tests never share one.
    TempDir() {
        namespace fs = std::filesystem;
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device seed;
        std::mt19937 random(seed());
        std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
        const fs::path base = fs::temp_directory_path();
        std::error_code error;
        for (int attempt = 0; attempt < 100 && !error; ++attempt) {
            std::string name = "rw-test-";
            for (int i = 0; i < 6; ++i) name += kLetters[pick(random)];
            if (fs::create_directory(base / name, error)) {
                path_ = (base / name).string();
                return;
            }
        }
        throw fs::filesystem_error("cannot make a temporary folder", base, error);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        namespace fs = std::filesystem;
        std::error_code ignored;
        // Read-only files and folders a test leaves behind must not stop the clean-up; each
        // folder is opened to the owner before the walk descends into it.
        for (fs::recursive_directory_iterator it(path_, ignored), end; it != end;
             it.increment(ignored)) {
            if (!it->is_symlink(ignored)) {
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
            }
        }
        fs::remove_all(path_, ignored);
    }

    // The folder, without a trailing "/".
    const std::string& Path() const { return path_; }
    // The folder ending in "/", the form the updater's folder settings take.
    std::string PathWithSlash() const { return path_ + "/"; }
    // A path inside the folder: `dir / "sub/file.txt"`.
    std::string operator/(std::string_view relative) const {
        return path_ + "/" + std::string(relative);
    }

  private:
    std::string path_;
};
