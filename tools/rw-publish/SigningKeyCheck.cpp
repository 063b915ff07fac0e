/*
 * Decides whether a key may sign an application's next release, and builds the key list that a
 * release hands on. The check reads the signature now on the site and compares key ids; if they
 * differ, it searches the keys in the published action list. The list builder loads each key
 * given, writes it in one uniform form and leaves out repeats.
 */
#include "SigningKeyCheck.h"

#include <algorithm>

#include "SiteLayout.h"
#include "TextFiles.h"
#include "platform/Utf8Path.h"
#include "release/ReleaseSignature.h"
#include "upgrade/ActionList.h"

namespace rw::publish {

Outcome CheckSigningKey(const std::string& appFolder, const SecretKey& key,
                        const std::string& keyFile, bool newKeyGiven) {
    const std::string folder = Utf8Path(appFolder).string();
    auto signatureText = ReadWholeFile((Utf8Path(appFolder) / kRequest4File).string());
    if (!signatureText) return Outcome::Success();  // nothing published yet
    const auto signature = ParseMinisignSignature(*signatureText);
    // The key that signed the offered release and the publisher's explicit word both settle the
    // matter, so the action list is read only for a key that is neither.
    if (!signature || signature->KeyId == key.KeyId || newKeyGiven) return Outcome::Success();
    const TActionList offered =
        ReadActionListFile((Utf8Path(appFolder) / kRequest3File).string());
    // When the key list cannot be parsed there is nothing to search, and the check goes on to the
    // failure below.
    if (const auto handedOn = ParsePublisherKeys(offered.PublisherKeys))
        if (std::any_of(handedOn->begin(), handedOn->end(),
                        [&](const PublisherKey& trusted) { return trusted.KeyId == key.KeyId; }))
            return Outcome::Success();
    // Needed for the message alone, so an unknown version shows as "?" and does not hide the real
    // reason.
    const std::string offeredVersion = OfferedVersion(appFolder).value_or("?");
    return Outcome::Failure(
        "the key \"" + keyFile + "\" (" + KeyIdText(key.KeyId) + ") did not sign the release " +
        offeredVersion + " that " + folder + " offers now (" + KeyIdText(signature->KeyId) +
        "), and that release did not hand it on: installations would refuse this release as "
        "\"signed with a key this installation does not trust\". Sign with the key that signed " +
        offeredVersion +
        ". To change keys, first publish a release signed with that key that hands the new one "
        "on (--trust OLD.pub --trust NEW.pub); give --new-key only when the installations have "
        "the new key in release_public_key already");
}

// No keys give an empty list, which counts as success; the first bad entry fails the whole call.
Result<std::string> TrustedKeyList(const std::vector<std::string>& keys) {
    std::string list;
    for (const std::string& fileOrLine : keys) {
        auto key = LoadPublicKey(fileOrLine);
        if (!key)
            return Outcome::Failure("--trust " + key.Message +
                                    "; --trust takes a public key file (NAME.pub) or its line");
        // Writing the loaded key out again makes a key file and a pasted line look alike. Giving
        // A.pub, the line of A and then B.pub yields A's line, a comma and B's line.
        const std::string line = PublicKeyLine(*key);
        if (list.find(line) != std::string::npos) continue;
        if (!list.empty()) list += ",";
        list += line;
    }
    return list;
}

}  // namespace rw::publish
