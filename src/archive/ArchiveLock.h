#pragma once
// The one process-wide lock of the archive engine. Re-entrant for the thread that holds it;
// held while AddFiles collects files and while ExtractFiles writes items.

#include <mutex>

namespace rw::archive {

std::recursive_mutex& ArchiveLock();

}  // namespace rw::archive
