// Fuzz target of the minisign parsers: the bytes go both to the reader of the
// release_public_key setting and to the reader of a ".minisig" file.

#include <string>

#include "FuzzSupport.h"
#include "release/ReleaseSignature.h"



extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(rw::fuzz::Bytes(data, size));
    std::string badPart;
    if (const auto keys = ParsePublisherKeys(text, &badPart)) {
        for (const PublisherKey& key : *keys) (void)KeyIdText(key.KeyId);
    }
    if (const auto signature = ParseMinisignSignature(text)) {
        rw::fuzz::Check(KeyIdText(signature->KeyId).size() <= 16, "a key id of over 16 digits");
    }
    return 0;
}
