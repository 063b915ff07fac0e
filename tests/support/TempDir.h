// A fresh temporary folder for one test, removed with everything in it afterwards. The one
// temporary-folder class of the tests.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <string_view>

class TempDir {
  public:
    TempDir() {
        namespace fs = std::filesystem;
        static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        std::random_device random;
        const fs::path top = fs::temp_directory_path();
        // A fresh name made here, never one that was there: create_directory says which.
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = "rw-test-";
            for (int i = 0; i < 8; ++i) name += kDigits[random() % 36];
            if (fs::create_directory(top / name)) {
                path_ = (top / name).generic_string();
                fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace);
                return;
            }
        }
        throw fs::filesystem_error("cannot make a temporary folder", top,
                                   std::make_error_code(std::errc::file_exists));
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
