// The SHA-256 service on CNG (bcrypt.dll), which uses the CPU's SHA instructions where the
// system's provider has them.
#include "platform/Sha256.h"

#include <windows.h>
// after windows.h, whose types it uses
#include <bcrypt.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <vector>

namespace {

[[noreturn]] void LibraryFailed() { throw std::runtime_error("the SHA-256 library failed"); }

bool Succeeded(NTSTATUS status) { return status >= 0; }

// The provider is opened once per process and kept: opening it costs far more than a hash.
struct Provider {
    BCRYPT_ALG_HANDLE handle = nullptr;
    DWORD objectSize = 0;
    Provider() {
        DWORD got = 0;
        if (!Succeeded(BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
            !Succeeded(BCryptGetProperty(handle, BCRYPT_OBJECT_LENGTH,
                                         reinterpret_cast<PUCHAR>(&objectSize), sizeof objectSize,
                                         &got, 0)))
            handle = nullptr;
    }
};

const Provider& TheProvider() {
    static const Provider provider;
    if (!provider.handle) LibraryFailed();
    return provider;
}

// One CNG hash object with the memory it lives in.
struct HashObject {
    std::vector<UCHAR> object;
    BCRYPT_HASH_HANDLE hash = nullptr;

    HashObject() { Start(); }
    ~HashObject() { Stop(); }
    HashObject(const HashObject&) = delete;
    HashObject& operator=(const HashObject&) = delete;
    void Start() {
        const Provider& provider = TheProvider();
        object.resize(provider.objectSize);
        if (!Succeeded(BCryptCreateHash(provider.handle, &hash, object.data(),
                                        static_cast<ULONG>(object.size()), nullptr, 0, 0)))
            LibraryFailed();
    }
    void Stop() {
        if (hash) BCryptDestroyHash(hash);
        hash = nullptr;
    }
    void Add(const void* data, std::size_t size) {
        auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
        // The call takes a 32-bit length.
        while (size > 0) {
            const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(size, ULONG_MAX));
            if (!Succeeded(BCryptHashData(hash, bytes, piece, 0))) LibraryFailed();
            bytes += piece;
            size -= piece;
        }
    }
    Sha256Digest End() {
        Sha256Digest digest{};
        if (!Succeeded(BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0)))
            LibraryFailed();
        return digest;
    }
};

}  // namespace

struct Sha256::State : HashObject {};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Update(const void* data, std::size_t size) { state_->Add(data, size); }

Sha256Digest Sha256::Finish() {
    const Sha256Digest digest = state_->End();
    // A finished hash object takes no more data; the next message gets a new one.
    state_->Stop();
    state_->Start();
    return digest;
}

Sha256Digest Sha256Of(const void* data, std::size_t size) {
    HashObject object;
    object.Add(data, size);
    return object.End();
}
