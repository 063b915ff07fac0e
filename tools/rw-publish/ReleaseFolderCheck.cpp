#include "ReleaseFolderCheck.h"

#include <algorithm>
#include <filesystem>

#include "platform/Utf8Path.h"

namespace rw::publish {
namespace {

namespace fs = std::filesystem;

bool IsAtOrBelow(const fs::path& path, const fs::path& folder) {
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first ==
           folder.end();
}

}  // namespace

Outcome CheckReleaseFolder(const std::string& folder) {
    std::error_code error;
    const fs::path root = fs::canonical(Utf8Path(folder), error);
    if (error)
        return Outcome::Failure("cannot read the folder \"" + folder + "\": " + error.message());
    fs::recursive_directory_iterator it(root, error), end;
    for (; !error && it != end; it.increment(error)) {
        const std::string name = it->path().lexically_relative(root).generic_string();
        if (it->path().filename().string().find('\\') != std::string::npos)
            return Outcome::Failure("the release file \"" + name +
                                    "\" has a \"\\\" in its name, which the updater reads as a "
                                    "folder separator; rename it");
        if (!it->is_symlink(error)) continue;
        // A link that leads nowhere is not packed; one that leads outside is refused even
        // then, as its target may appear later.
        const fs::path target = fs::weakly_canonical(it->path(), error);
        if (error) break;
        if (!IsAtOrBelow(target, root))
            return Outcome::Failure("the release file \"" + name + "\" is a link to \"" +
                                    target.string() +
                                    "\", outside the release folder; copy what it should hold "
                                    "into the folder instead");
    }
    if (error)
        return Outcome::Failure("cannot read the folder \"" + folder + "\": " + error.message());
    return Outcome::Success();
}

}  // namespace rw::publish
