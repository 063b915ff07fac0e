// Bytes that must not outlive their use (passwords, secret keys): wiped when they go.
#pragma once

#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rw::publish {

// Move-only owner of a byte buffer: with copying deleted, a secret is not duplicated by accident.
class SecretBytes {
  public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size) : bytes_(size) {}
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    // A vector that was moved from is empty, so the other object has nothing left to wipe.
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}
    SecretBytes& operator=(SecretBytes&& other) noexcept {
        // The vector would free its old storage without zeroing it.
        Wipe();
        bytes_ = std::move(other.bytes_);
        return *this;
    }
    ~SecretBytes() { Wipe(); }

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    // Appends without leaving a copy behind when the storage grows.
    void push_back(std::uint8_t byte) {
        // Growth is done by hand, since the vector's own would free the old block unwiped.
        // Capacity goes from 0 to at least 64, then 192.
        if (bytes_.size() == bytes_.capacity()) {
            std::vector<std::uint8_t> bigger;
            bigger.reserve(bytes_.capacity() * 2 + 64);
            bigger.assign(bytes_.begin(), bytes_.end());
            Wipe();
            bytes_ = std::move(bigger);
        }
        bytes_.push_back(byte);
    }
    bool operator==(const SecretBytes& other) const {
        // sodium_memcmp takes the same time wherever the bytes differ; it needs equal lengths.
        return size() == other.size() &&
               (size() == 0 || sodium_memcmp(data(), other.data(), size()) == 0);
    }

  private:
    void Wipe() {
        // Unlike a plain memset, sodium_memzero is not optimized away before the storage is freed.
        if (!bytes_.empty()) sodium_memzero(bytes_.data(), bytes_.size());
    }
    std::vector<std::uint8_t> bytes_;
};

}  // namespace rw::publish
