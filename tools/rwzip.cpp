// rwzip: packs, unpacks and lists ZIP archives with the updater's own archive engine.
//
//   rwzip add ARCHIVE [-C BASEDIR] [-0..-9] MASK...
//   rwzip extract ARCHIVE [-C DIR] [MASK...]
//   rwzip list ARCHIVE
//
// Errors go to standard error, naming the archive or the item; the exit status is 0 on
// success, 1 when the archive or an item failed, 2 for a wrong command line.

#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "archive/FileSystem.h"
#include "archive/ZipArchiver.h"
#include "platform/CommandArguments.h"
#include "platform/Utf8Path.h"

namespace {

using namespace rw::archive;

int Usage() {
    std::cerr << "usage: rwzip add ARCHIVE [-C BASEDIR] [-0..-9] MASK...\n"
                 "       rwzip extract ARCHIVE [-C DIR] [MASK...]\n"
                 "       rwzip list ARCHIVE\n";
    return 2;
}

struct Arguments {
    std::string command;
    std::string archive;
    std::string baseDir;
    int level = -1;
    std::vector<std::string> masks;
};

bool Parse(const std::vector<std::string>& argv, Arguments& args) {
    const std::size_t argc = argv.size();
    if (argc < 3) return false;
    args.command = argv[1];
    args.archive = argv[2];
    for (std::size_t i = 3; i < argc; ++i) {
        const std::string& arg = argv[i];
        if (arg == "-C") {
            if (i + 1 >= argc) {
                std::cerr << "rwzip: -C needs a folder\n";
                return false;
            }
            args.baseDir = argv[++i];
        } else if (arg.size() == 2 && arg[0] == '-' && arg[1] >= '0' && arg[1] <= '9') {
            args.level = arg[1] - '0';
        } else if (arg == "--") {
            for (++i; i < argc; ++i) args.masks.emplace_back(argv[i]);
        } else {
            args.masks.push_back(arg);
        }
    }
    return true;
}

// Reports item failures and a full disk; remembers that something failed.
struct Reporter {
    bool failed = false;

    void Attach(TZipArchiver& zip, TZAAction answer) {
        zip.OnProcessFileFailure = [this, answer](TZABaseArchiver&, const std::string& fileName,
                                                  TZAProcessOperation, int, int,
                                                  const std::string& message, TZAAction& action) {
            std::cerr << "rwzip: " << fileName << ": " << message << "\n";
            failed = true;
            action = answer;
        };
        zip.OnDiskFull = [this](TZABaseArchiver&, int, const std::string& fileName, bool& cancel) {
            std::cerr << "rwzip: " << fileName << ": disk full\n";
            failed = true;
            cancel = true;
        };
    }
};

int Add(const Arguments& args) {
    if (args.masks.empty()) return Usage();
    TZipArchiver zip;
    Reporter reporter;
    // One failed item aborts the whole commit, so the archive stays as it was.
    reporter.Attach(zip, fxaAbort);
    zip.FileName = args.archive;
    zip.BaseDir = args.baseDir;
    if (args.level >= 0) zip.SetCompressionMode(args.level);
    zip.OpenArchive();
    for (const std::string& mask : args.masks) {
        zip.AddFiles(mask, kDefaultSearchAttr, "");
        if (reporter.failed || zip.Cancelled()) break;
    }
    zip.CloseArchive();
    return reporter.failed ? 1 : 0;
}

int Extract(const Arguments& args) {
    TZipArchiver zip;
    Reporter reporter;
    // A failed item is named and left; the others are still written.
    reporter.Attach(zip, fxaIgnore);
    zip.FileName = args.archive;
    zip.BaseDir = args.baseDir;
    zip.Options.OverwriteMode = omAlways;
    zip.FileMasks = args.masks.empty() ? std::vector<std::string>{"*.*"} : args.masks;
    zip.OpenArchiveWithMode(kModeReadOnly);
    zip.ExtractFiles();
    zip.CloseArchive();
    return reporter.failed ? 1 : 0;
}

int List(const Arguments& args) {
    TZipArchiver zip;
    zip.FileName = args.archive;
    zip.OpenArchiveWithMode(kModeReadOnly);
    std::printf("%12s %12s  %-16s  %s\n", "Size", "Compressed", "Modified", "Name");
    for (const TDirItem& item : zip.Entries()) {
        // The record holds local time already, field by field.
        const std::uint32_t dos = item.DosDateTime();
        char when[32];
        std::snprintf(when, sizeof when, "%04u-%02u-%02u %02u:%02u", ((dos >> 25) & 0x7F) + 1980,
                      (dos >> 21) & 0x0F, (dos >> 16) & 0x1F, (dos >> 11) & 0x1F, (dos >> 5) & 0x3F);
        std::printf(
            "%12llu %12llu  %-16s  %s\n", static_cast<unsigned long long>(item.UncompressedSize()),
            static_cast<unsigned long long>(item.CompressedSize()), when, item.StoredName.c_str());
    }
    zip.CloseArchive();
    return 0;
}

}  // namespace

// Why an archive to read cannot be: missing, or a folder; empty when it is a file. The
// engine's own message for a missing file names a system error number only.
std::string UnreadableArchive(const std::string& archive) {
    std::error_code error;
    const auto status = std::filesystem::status(Utf8Path(archive), error);
    if (status.type() == std::filesystem::file_type::not_found)
        return "no archive \"" + archive + "\" (no such file)";
    if (status.type() == std::filesystem::file_type::directory)
        return "\"" + archive + "\" is a folder, not an archive";
    return {};
}

int main(int argc, char** argv) {
    Arguments args;
    if (!Parse(CommandArguments(argc, argv), args)) return Usage();
    if (args.command == "extract" || args.command == "list") {
        if (const std::string why = UnreadableArchive(args.archive); !why.empty()) {
            std::cerr << "rwzip: " << why << "\n";
            return 1;
        }
    }
    try {
        if (args.command == "add") return Add(args);
        if (args.command == "extract") return Extract(args);
        if (args.command == "list") return List(args);
    } catch (const std::exception& error) {
        std::cerr << "rwzip: " << args.archive << ": " << error.what() << "\n";
        return 1;
    }
    return Usage();
}
