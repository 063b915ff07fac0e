// Packs a release folder into ZIP archives with the updater's own archive engine, so the
// archives are exactly what the updater reads. Blocking, calling thread; the engine's
// process-wide lock is taken inside.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Outcome.h"

namespace rw::publish {

struct ArchivePlan {
    std::string SourceFolder;      // the release's files, relative to the installation folder
    std::string TargetFolder;      // where the archives are written (exists)
    std::string BaseName;          // archive names: BaseName + ".zip", or BaseName + "-partN.zip"
    std::uint64_t SplitBytes = 0;  // 0: one archive; otherwise files are spread over archives
                                   // of about this size (a larger file gets one of its own)
    int Compression = 9;           // deflate level; 0 stores (what is compressed already)
};

// The names of the archives written, in order. Fails, naming the file, when one cannot be
// read; the archives already written then stay in TargetFolder for the caller to drop.
Result<std::vector<std::string>> PackRelease(const ArchivePlan& plan);

}  // namespace rw::publish
