// Fuzz target of the suffix-array patch reader: the bytes are a patch applied to a fixed old
// file of 4 KiB, for the new size its header declares (at most 1 MiB, so each run stays
// short). Whatever the patch says, nothing is read outside the old file or the patch, and no
// more bytes than the new size reach the sink.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "FuzzSupport.h"
#include "release/SuffixArrayPatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string old = [] {
        std::string bytes(4096, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);
        return bytes;
    }();
    std::uint64_t declared = 0;
    for (std::size_t i = 0; i < 8 && 8 + i < size; ++i)
        declared |= std::uint64_t{data[8 + i]} << (8 * i);
    const std::uint64_t newSize = std::min<std::uint64_t>(declared, 1 << 20);
    std::uint64_t received = 0;
    ApplySuffixArrayPatch(
        {reinterpret_cast<const unsigned char*>(old.data()), old.size()}, {data, size}, newSize,
        [&](const unsigned char*, std::size_t piece) {
            received += piece;
            rw::fuzz::Check(received <= newSize, "more bytes than the new size");
            return PatchResult{};
        },
        "patch");
    return 0;
}
