// The SHA-256 service on libcrypto's EVP digests, which pick the CPU's SHA instructions
// themselves when the processor has them.
#include "platform/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace {

[[noreturn]] void LibraryFailed() { throw std::runtime_error("the SHA-256 library failed"); }

// Fetched once: an implicit fetch at every init looks the algorithm up again under a lock.
const EVP_MD* Algorithm() {
    static const EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (!md) LibraryFailed();
    return md;
}

struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

struct Sha256::State {
    std::unique_ptr<EVP_MD_CTX, ContextFree> context{EVP_MD_CTX_new()};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    if (!state_->context || EVP_DigestInit_ex(state_->context.get(), Algorithm(), nullptr) != 1)
        LibraryFailed();
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Update(const void* data, std::size_t size) {
    if (size == 0) return;
    if (EVP_DigestUpdate(state_->context.get(), data, size) != 1) LibraryFailed();
}

Sha256Digest Sha256::Finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length) != 1 ||
        length != digest.size() ||
        EVP_DigestInit_ex(state_->context.get(), Algorithm(), nullptr) != 1)
        LibraryFailed();
    return digest;
}

Sha256Digest Sha256Of(const void* data, std::size_t size) {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(data, size, digest.data(), &length, Algorithm(), nullptr) != 1 ||
        length != digest.size())
        LibraryFailed();
    return digest;
}
