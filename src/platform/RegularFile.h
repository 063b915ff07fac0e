// Reading a small file that someone else may have put in place of the expected one: only a
// regular file is read (a FIFO, a device or a folder never blocks or floods the caller), and
// never more than a limit the caller names, so the memory a read costs is bounded by it.
//
// Blocking disk access on the calling thread, but never a wait on a writer: the open does not
// block on a FIFO. Links are followed, since a settings file may well be one; what they lead
// to must be a regular file.
#pragma once

#include <cstddef>
#include <string>

struct TRegularFileRead {
    enum class Result {
        Read,        // bytes holds the whole file
        Missing,     // nothing at the path
        NotRegular,  // a folder, FIFO, socket or device
        TooLarge,    // more than the limit
        Failed,      // it could not be opened or read; error says why
    };
    Result result = Result::Failed;
    std::string bytes;
    int error = 0;  // an errno value, for Failed

    bool Read() const { return result == Result::Read; }
    // Why the file was not read, for a message after its path ("is not a regular file"); empty
    // when it was read.
    std::string Why(std::size_t limit) const;
};

TRegularFileRead ReadRegularFile(const std::string& path, std::size_t limit);
