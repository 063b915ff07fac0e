/*
 * Runs one archive through the engine in two passes: the stored names are all checked first, and
 * only then are the items extracted. Engine callbacks and exceptions both report through one
 * string, whose first text wins and becomes the result.
 */
#include "installation/ZipUnpack.h"

#include <exception>

#include "archive/ZipArchiver.h"
#include "release/RelativePaths.h"

std::string UnpackZip(const std::string& zipPath, const std::string& into) {
    using namespace rw::archive;
    // Declared before the archiver because the callbacks hold a reference to it and must not
    // outlive it.
    std::string failure;
    try {
        TZipArchiver zip;
        zip.OnProcessFileFailure = [&failure](TZABaseArchiver&, const std::string& item,
                                              TZAProcessOperation, int, int,
                                              const std::string& message, TZAAction& action) {
            if (failure.empty()) failure = "cannot extract \"" + item + "\": " + message;
            action = fxaAbort;
        };
        zip.OnDiskFull = [&failure](TZABaseArchiver&, int, const std::string& item, bool& cancel) {
            if (failure.empty()) failure = "cannot extract \"" + item + "\": the disk is full";
            cancel = true;
        };
        zip.Options.OverwriteMode = omAlways;
        zip.BaseDir = into;
        zip.FileMasks = {"*.*"};
        zip.FileName = zipPath;
        zip.OpenArchive();
        for (const TDirItem& item : zip.Entries()) {
            const std::string name = NormalisedRelative(item.StoredName);
            if (!name.empty() && !StaysInside(name))
                return "the entry \"" + item.StoredName + "\" of " + zipPath +
                       " leads outside its folder";
        }
        zip.ExtractFiles();
    } catch (const std::exception& error) {
        // If a callback already recorded a cause, its text names the item and is kept over the
        // exception's.
        if (failure.empty()) failure = error.what();
    }
    return failure.empty() ? std::string() : zipPath + ": " + failure;
}
