/*
 * Creates the lock at the first call, so code running during static initialisation can take it
 * too.
 */
#include "archive/ArchiveLock.h"

namespace rw::archive {

std::recursive_mutex& ArchiveLock() {
    static std::recursive_mutex lock;
    return lock;
}

}  // namespace rw::archive
