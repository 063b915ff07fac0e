// Times reading a profile file with one large section, listing its keys and reading every
// value, for growing key counts, and prints the time per key: a reader that stays linear
// keeps that figure flat. Run by hand: `cmake --build build --target bench_profile`.
#include <chrono>
#include <cstdio>
#include <string>

#include "documents/ProfileFile.h"

int main() {
    std::printf("%10s %14s %14s\n", "keys", "bytes", "us per key");
    for (int keys : {10000, 40000, 160000}) {
        std::string text = "[files]\r\n";
        for (int i = 0; i < keys; ++i)
            text += "FileName" + std::to_string(i) + " = release" + std::to_string(i) + ".zip\r\n";
        const auto start = std::chrono::steady_clock::now();
        const auto file = TProfileFile::FromText(text);
        std::size_t total = 0;
        for (const std::string& key : file.SectionKeys("files"))
            total += file.ReadString("files", key, "").size();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%10d %14zu %14.3f\n", keys, text.size(), seconds * 1e6 / keys);
        if (total == 0) return 1;
    }
    return 0;
}
