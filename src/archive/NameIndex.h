#pragma once
// TZAHashedStringList: finds directory entries by name, exactly or without regard to case
// (the buckets hash the lower-case form, so both lookups use one index). Built at
// the first lookup with max(1000, names) buckets; additions go in; it is discarded (and built
// again at the next lookup) once names outgrow five per bucket, or after a deletion.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rw::archive {

// TZAStringHash: rotate left by 2 and XOR each byte of the name's lower-case form.
std::uint32_t TZAStringHash(std::string_view lowerName);

class TZAHashedStringList {
  public:
    using NameAt = std::function<const std::string&(std::size_t)>;

    void Invalidate() { buckets_.clear(); }
    // Index of the first name equal to name (exactly when caseSensitive, else without regard
    // to case), or nullopt.
    std::optional<std::size_t> Find(std::string_view name, std::size_t count, const NameAt& nameAt,
                                    bool caseSensitive = false);
    // Records the name now at index (the last one appended).
    void Added(std::size_t index, std::string_view name, std::size_t count);

  private:
    void Build(std::size_t count, const NameAt& nameAt);
    std::vector<std::vector<std::size_t>> buckets_;
};

}  // namespace rw::archive
