// Helpers shared by the fuzz targets: a scratch folder of the process, byte views, a check
// that fails the run, and a UTF-8 check.
//
// Each target runs in one process, one input at a time, on one thread (libFuzzer's, or the
// replay driver's main).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace rw::fuzz {

// A broken promise of a parser: reported, then abort(), which both libFuzzer and the replay
// driver count as a finding.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void Check(bool condition, const char* what) {
    if (!condition) Fail(what);
}

inline std::string_view Bytes(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A private folder below $TMPDIR (or /tmp), made on first use and removed at exit. Ends in "/".
inline const std::string& ScratchFolder() {
    struct Folder {
        std::string path;
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder{[] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/rw-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) Fail("cannot make a scratch folder");
        return pattern + "/";
    }()};
    return folder.path;
}

// Writes the bytes as a file of the scratch folder and returns its path.
inline std::string ScratchFile(const std::string& name, std::string_view bytes) {
    const std::string path = ScratchFolder() + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) Fail("cannot write a scratch file");
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) Fail("cannot write a scratch file");
    return path;
}

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
inline bool IsWellFormedUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length;
        uint32_t min;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, min = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, min = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, min = 0x10000;
        } else {
            return false;
        }
        if (text.size() - i < length) return false;
        uint32_t code = lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

}  // namespace rw::fuzz
