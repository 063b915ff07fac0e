// What durability costs: the installation of a large release (extraction, the moves through
// the journal, the commit) with the journal's syncs and without them. After each run without
// them a sync() times what writing the extracted data to the disk costs on its own, so the
// rest of the difference is the journal's. The sample is made here: random files over an
// installation of the same paths, packed with zip and signed with minisign. Then the return
// to the previous version: an installation that keeps its restore point, timed, and the
// restore from it, timed against it (renames only, so it should take no longer). Run by
// hand; prints one line per run and the mean of each mode.
//
//   transaction_bench [--mb 300] [--files 2000] [--runs 3] [--dir FOLDER]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "installation/ReleaseInstallation.h"
#include "installation/RestorePoint.h"

namespace fs = std::filesystem;

namespace {

struct NoWindow : ArchiveJobMonitor {
    void ShowItem(const std::string&) override {}
    void ArchiveProgress(double) override {}
    bool StopRequested() const override { return false; }
    void ArchiveFailure(const std::string&) override {}
};

int Run(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    return status;
}

void WriteRandom(const fs::path& path, std::size_t size, std::mt19937& generator) {
    fs::create_directories(path.parent_path());
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
    std::ofstream(path, std::ios::binary) << bytes;
}

// The installed version: the same paths as the release, other bytes.
void MakeInstallation(const fs::path& exe, int files, std::size_t fileSize) {
    fs::remove_all(exe);
    std::mt19937 generator(1);
    for (int i = 0; i < files; ++i)
        WriteRandom(exe / ("dir" + std::to_string(i % 40)) / ("file" + std::to_string(i)),
                    fileSize, generator);
}

}  // namespace

int main(int argc, char** argv) {
    int megabytes = 300, files = 2000, runs = 3;
    fs::path work = fs::temp_directory_path() / "rw-transaction-bench";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--mb") megabytes = std::atoi(argv[i + 1]);
        else if (option == "--files") files = std::atoi(argv[i + 1]);
        else if (option == "--runs") runs = std::atoi(argv[i + 1]);
        else if (option == "--dir") work = argv[i + 1];
    }
    const std::size_t fileSize = static_cast<std::size_t>(megabytes) * 1024 * 1024 / files;
    fs::remove_all(work);
    fs::create_directories(work);
    const fs::path release = work / "release", exe = work / "exe";
    std::mt19937 generator(2);
    for (int i = 0; i < files; ++i)
        WriteRandom(release / ("dir" + std::to_string(i % 40)) / ("file" + std::to_string(i)),
                    fileSize, generator);
    const std::string archive = (work / "release.zip").string();
    const std::string key = (work / "key").string();
    if (Run("cd '" + release.string() + "' && zip -q -1 -r '" + archive + "' .") != 0 ||
        Run("minisign -G -W -f -p '" + key + ".pub' -s '" + key + ".key' >/dev/null") != 0 ||
        Run("minisign -S -s '" + key + ".key' -m '" + archive + "' >/dev/null") != 0)
        return 1;
    std::string publicKey;
    {
        std::ifstream in(key + ".pub");
        std::getline(in, publicKey);
        std::getline(in, publicKey);
    }

    std::printf("%d files, %d MB, %d runs per mode\n", files, megabytes, runs);
    double total[2] = {0, 0};
    double dataFlush = 0;
    for (int run = 0; run < runs; ++run) {
        for (const bool sync : {true, false}) {
            MakeInstallation(exe, files, fileSize);
            const std::string exeDir = exe.string() + "/";
            const std::string staging = exeDir + ".renew-warden-staging/";
            fs::create_directories(staging);
            fs::copy_file(archive, staging + "release.zip");
            fs::copy_file(archive + ".minisig", staging + "release.zip.minisig");
            ::sync();  // each run starts with nothing dirty
            NoWindow monitor;
            const auto start = std::chrono::steady_clock::now();
            const StepOutcome outcome =
                InstallRelease({"release.zip"}, {exeDir, staging, publicKey, sync}, monitor);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!outcome.Succeeded()) {
                std::fprintf(stderr, "installation failed: %s\n", outcome.ErrorText.c_str());
                return 1;
            }
            total[sync ? 0 : 1] += seconds;
            std::printf("run %d %-13s %.2f s", run + 1, sync ? "with syncs" : "without syncs",
                        seconds);
            if (!sync) {
                const auto flushStart = std::chrono::steady_clock::now();
                ::sync();
                const double flush = std::chrono::duration<double>(
                                         std::chrono::steady_clock::now() - flushStart)
                                         .count();
                dataFlush += flush;
                std::printf(", then the data to the disk %.2f s", flush);
            }
            std::printf("\n");
        }
    }
    // The installation that keeps its restore point, then the restore from it.
    double kept = 0, restored = 0;
    for (int run = 0; run < runs; ++run) {
        MakeInstallation(exe, files, fileSize);
        const std::string exeDir = exe.string() + "/";
        const std::string staging = exeDir + ".renew-warden-staging/";
        fs::create_directories(staging);
        fs::copy_file(archive, staging + "release.zip");
        fs::copy_file(archive + ".minisig", staging + "release.zip.minisig");
        ::sync();
        NoWindow monitor;
        TransactionPlace place{exeDir, staging, true, {}};
        place.KeepPrevious = true;
        auto start = std::chrono::steady_clock::now();
        std::string error;
        std::optional<TInstallTransaction> transaction =
            TInstallTransaction::Begin(place, {"", "", "1.0", "1.1"}, error);
        if (!transaction ||
            !InstallRelease({"release.zip"}, {exeDir, staging, publicKey, true}, *transaction,
                            monitor)
                 .Succeeded() ||
            transaction->Commit().Outcome != TransactionEnd::Kind::Committed) {
            std::fprintf(stderr, "installation keeping the restore point failed %s\n",
                         error.c_str());
            return 1;
        }
        const double install =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::uint64_t room = RestorePointBytes(exeDir);
        ::sync();
        start = std::chrono::steady_clock::now();
        const TransactionEnd end = RestorePrevious({exeDir, staging, true, {}});
        const double restore =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (end.Outcome != TransactionEnd::Kind::Committed) {
            std::fprintf(stderr, "restore failed: %s\n", end.Text.c_str());
            return 1;
        }
        kept += install;
        restored += restore;
        std::printf("run %d keeping %.2f s (restore point %.1f MB), restore %.2f s\n", run + 1,
                    install, static_cast<double>(room) / 1e6, restore);
    }
    std::printf("mean: installation keeping the restore point %.2f s, restore %.2f s (%.2fx)\n",
                kept / runs, restored / runs, restored / kept);
    const double with = total[0] / runs, without = total[1] / runs, flush = dataFlush / runs;
    std::printf("mean: with syncs %.2f s, without %.2f s, cost of durability %+.1f%%\n", with,
                without, 100.0 * (with - without) / without);
    std::printf("of which the extracted data's way to the disk %.2f s (%+.1f%%), the journal "
                "and its flushes %.2f s (%+.1f%%)\n",
                flush, 100.0 * flush / without, with - without - flush,
                100.0 * (with - without - flush) / without);
    fs::remove_all(work);
    return 0;
}
