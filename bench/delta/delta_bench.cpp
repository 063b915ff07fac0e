// The delta benchmark's own side, run by bench/delta/run under GNU time:
//   delta_bench make OLD/ NEW/ FROM TO OUT.zip [WORKERS]
//                                                makes the delta as rw-publish does (stored ZIP),
//                                                on WORKERS threads (default: one per core), and
//                                                prints a line per changed file: its zstd patch's
//                                                size, its suffix-array patch's, the kind kept, path
//   delta_bench apply DELTA.zip INSTALLED/ WORK/ FROM TO
//                                                builds the new release as the updater does
// Folders end in "/". Exit status 0 when it worked; the reason on standard error otherwise.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/ZipArchiver.h"
#include "release/DeltaContent.h"
#include "installation/DeltaRelease.h"

namespace {

int Make(const std::string& oldRoot, const std::string& newRoot, const std::string& from,
         const std::string& to, const std::string& out, unsigned workers) {
    std::string error;
    const auto oldTree = ReadFileTree(oldRoot, error);
    const auto newTree = oldTree ? ReadFileTree(newRoot, error) : std::nullopt;
    if (!newTree) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::string content = out + ".content/";
    std::filesystem::create_directories(content);
    std::vector<PatchSizes> sizes;
    error = WriteDeltaContent(oldRoot, *oldTree, newRoot, *newTree, {from, to, {}}, content, {},
                              &sizes, workers);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    for (const PatchSizes& file : sizes)
        std::printf("%zu\t%zu\t%s\t%s\n", file.PrefixSize, file.SuffixArraySize,
                    file.Chosen == PatchKind::SuffixArray ? "suffix-array" : "zstd",
                    file.Path.c_str());
    try {
        rw::archive::TZipArchiver zip;
        zip.FileName = out;
        zip.BaseDir = content;
        zip.SetCompressionMode(0);  // patches are compressed already
        zip.OpenArchive();
        zip.AddFiles("*.*");
        zip.CloseArchive();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    std::filesystem::remove_all(content);
    return 0;
}

int Apply(const std::string& delta, const std::string& installed, const std::string& work,
          const std::string& from, const std::string& to) {
    const DeltaBuild build = BuildFromDelta(delta, {installed, work, {}, {}}, from, to);
    if (!build.Ok()) {
        std::fprintf(stderr, "%s\n", build.Text.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "make" && (argc == 7 || argc == 8))
        return Make(argv[2], argv[3], argv[4], argv[5], argv[6],
                    argc == 8 ? static_cast<unsigned>(std::stoul(argv[7])) : 0);
    if (command == "apply" && argc == 7) return Apply(argv[2], argv[3], argv[4], argv[5], argv[6]);
    std::fprintf(stderr, "usage: delta_bench make OLD/ NEW/ FROM TO OUT.zip [WORKERS]\n"
                         "       delta_bench apply DELTA.zip INSTALLED/ WORK/ FROM TO\n");
    return 2;
}
