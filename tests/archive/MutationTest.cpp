// Damaged archives made on the fly: valid archives (from the engine and from zip) with bits
// flipped, fields overwritten, slices cut out or the file cut short, each opened, listed and
// extracted into a fresh folder. Nothing may crash, hang, write outside the folder or ask
// for an absurd amount of memory. Fixed seeds: the same cases run every time, and a failing
// case names its seed.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <new>
#include <random>
#include <thread>

#include "TestSupport.h"
#include "archive/FileSystem.h"
#include "archive/ZipArchiver.h"

// The largest single allocation asked for while tracking is on. This test runs in its own
// executable, so the replacement of operator new touches no other test.
namespace {
std::atomic<bool> gTracking{false};
std::atomic<std::size_t> gLargestAllocation{0};

void* Allocate(std::size_t size) {
    if (gTracking.load(std::memory_order_relaxed)) {
        std::size_t seen = gLargestAllocation.load(std::memory_order_relaxed);
        while (size > seen && !gLargestAllocation.compare_exchange_weak(seen, size)) {
        }
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace rw::archive {
namespace {

using namespace test;

constexpr int kCasesPerArchive = 500;
// Engine buffers are at most a few MiB; anything near the declared sizes of a damaged
// archive (up to 4 GiB) would show here.
constexpr std::size_t kAllocationLimit = 16u << 20;
constexpr auto kCaseDeadline = std::chrono::seconds(20);

// Ends the process when one case runs longer than the deadline: a hang fails loudly.
class Watchdog {
  public:
    Watchdog() : thread_([this] { Watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    void Started(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex_);
        current_ = what;
        ++generation_;
        wake_.notify_one();
    }

  private:
    void Watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!done_) {
            const int seen = generation_;
            if (!wake_.wait_for(lock, kCaseDeadline,
                                [&] { return done_ || generation_ != seen; })) {
                std::fprintf(stderr, "case hangs: %s\n", current_.c_str());
                std::abort();
            }
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string current_;
    int generation_ = 0;
    bool done_ = false;
    std::thread thread_;
};

// Applies one random damage to a copy of the archive.
Bytes Mutate(const Bytes& original, std::mt19937& rng) {
    Bytes bytes = original;
    auto below = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    // Half the positions fall on the records: the first header and the directory at the end.
    auto position = [&] {
        switch (below(4)) {
            case 0:
                return below(std::min<std::size_t>(bytes.size(), 80));
            case 1:
                return bytes.size() - 1 - below(std::min<std::size_t>(bytes.size(), 400));
            default:
                return below(bytes.size());
        }
    };
    switch (below(5)) {
        case 0:  // flip a few bits
            for (std::size_t n = 1 + below(4); n > 0; --n)
                bytes[position()] ^= static_cast<std::uint8_t>(1u << below(8));
            break;
        case 1: {  // overwrite a field with a value that tends to break readers
            static const std::uint32_t kValues[] = {0,          1,          0xFF,       0xFFFF,
                                                    0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE, 0x10000};
            std::uint32_t value = kValues[below(std::size(kValues))];
            if (below(4) == 0) value = static_cast<std::uint32_t>(rng());
            const std::size_t width = std::size_t{1} << below(3);  // 1, 2 or 4 bytes
            const std::size_t at = position();
            for (std::size_t i = 0; i < width && at + i < bytes.size(); ++i)
                bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
            break;
        }
        case 2:  // random bytes over a stretch
            for (std::size_t at = position(), n = 1 + below(32); n > 0 && at < bytes.size();
                 --n, ++at)
                bytes[at] = static_cast<std::uint8_t>(rng());
            break;
        case 3:  // cut short
            bytes.resize(below(bytes.size()));
            break;
        default: {  // cut a slice out of the middle
            const std::size_t at = position();
            const std::size_t n = std::min(bytes.size() - at, 1 + below(200));
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
            break;
        }
    }
    return bytes;
}

// Opens, lists and extracts everything; every failure is expected, none may escape as
// anything but the engine's own errors.
void OpenListExtract(const std::string& archive, const std::string& base) {
    TZipArchiver zip;
    zip.FileName = archive;
    zip.BaseDir = base;
    zip.FileMasks = {"*.*"};
    zip.OnProcessFileFailure = [](TZABaseArchiver&, const std::string&, TZAProcessOperation, int,
                                  int, const std::string&,
                                  TZAAction& action) { action = fxaIgnore; };
    try {
        zip.OpenArchiveWithMode(kModeReadOnly);
        for (const TDirItem& item : zip.Entries()) {  // what a listing reads
            FromDosDateTime(item.DosDateTime());
            EXPECT_LE(item.StoredName.size(), 4u * 0xFFFF);
            (void)item.UncompressedSize();
            (void)item.CompressedSize();
        }
        zip.ExtractFiles();
    } catch (const EZAException&) {
    } catch (const EZAFileError&) {
    }
    zip.CloseArchive();
}

class Mutation : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        sources_ = new ScratchFolder;
        const ScratchFolder& dir = *sources_;
        std::string text;
        for (int i = 0; i < 400; ++i)
            text += "line " + std::to_string(i * 7919 % 1000) + " of settings\n";
        WriteText(dir / "tree/readme.txt", text);
        WriteText(dir / "tree/empty.txt", "");
        WriteText(dir / "tree/sub/data.bin", std::string(3000, '\x5a') + text.substr(0, 500));
        RunCommand("head -c 1500 /dev/urandom > " + Quote(dir / "tree/sub/noise.bin"));
        RunCommand("mkdir -p " + Quote(dir / "tree/sub/none"));
        for (const auto& [name, level] :
             {std::pair{"deflated.zip", clNormal}, {"stored.zip", clNone}}) {
            TZipArchiver zip;
            zip.FileName = dir / name;
            zip.BaseDir = dir / "tree";
            zip.SetCompressionLevel(level);
            zip.OpenArchive();
            zip.AddFiles("*.*", kDefaultSearchAttr, "");
            zip.CloseArchive();
        }
        // zip's own layout: extended time and Unix extra fields, and a streamed item with
        // a data descriptor, which sends damaged copies down the rebuild's descriptor search.
        RunCommand("cd " + Quote(dir / "tree") +
                   " && zip -qr ../zip.zip . && head -c 700 readme.txt | zip -q ../zip.zip -");
        for (const char* name : {"deflated.zip", "stored.zip", "zip.zip"})
            archives_.push_back({name, ReadBytes(dir / name)});
    }
    static void TearDownTestSuite() {
        delete sources_;
        archives_.clear();
    }

    static ScratchFolder* sources_;
    static std::vector<std::pair<std::string, Bytes>> archives_;
};

ScratchFolder* Mutation::sources_ = nullptr;
std::vector<std::pair<std::string, Bytes>> Mutation::archives_;

TEST_F(Mutation, DamagedArchivesFailCleanly) {
    ASSERT_EQ(archives_.size(), 3u);
    Watchdog watchdog;
    ScratchFolder sandbox;
    const std::string archive = sandbox / "case.zip";
    const std::string base = sandbox / "x/base";
    for (const auto& [name, original] : archives_) {
        ASSERT_GT(original.size(), 1000u) << name;
        for (int seed = 0; seed < kCasesPerArchive; ++seed) {
            const std::string label = name + " seed " + std::to_string(seed);
            watchdog.Started(label);
            std::mt19937 rng(static_cast<std::uint32_t>(seed));
            Bytes damaged = Mutate(original, rng);
            for (int more = seed % 3; more > 0 && damaged.size() > 1; --more)  // stacked damage
                damaged = Mutate(damaged, rng);
            // A new file each time: overwriting one in place forces a write-back per case.
            std::filesystem::remove(archive);
            WriteBytes(archive, damaged);
            std::filesystem::create_directories(base);

            gLargestAllocation = 0;
            gTracking = true;
            OpenListExtract(archive, base);
            gTracking = false;
            EXPECT_LE(gLargestAllocation.load(), kAllocationLimit) << label;

            for (const std::string& path : ListTree(sandbox.path()))
                ASSERT_TRUE(path == "case.zip" || path == "x/" || path.rfind("x/base/", 0) == 0)
                    << label << " wrote " << path;
            std::filesystem::permissions(base, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add);
            std::filesystem::remove_all(sandbox / "x");
        }
    }
}

TEST_F(Mutation, UndamagedArchivesExtractWhole) {
    // The control case: the same loop without damage extracts every file.
    for (const auto& [name, original] : archives_) {
        ScratchFolder sandbox;
        WriteBytes(sandbox / "case.zip", original);
        OpenListExtract(sandbox / "case.zip", sandbox / "base");
        EXPECT_EQ(ReadText(sandbox / "base/sub/data.bin"),
                  ReadText(sources_->path() + "tree/sub/data.bin"))
            << name;
        EXPECT_TRUE(Exists(sandbox / "base/sub/none")) << name;
    }
}

}  // namespace
}  // namespace rw::archive
