// The last verdict "outside the share" of a release out to a share of installations, kept so
// that the next start decides from it without loading the signature code: a start outside a
// share would otherwise pay for that code every time while the rollout step lasts.
//
// Only the negative verdict is kept. A file that lies can then only hold back this
// installation's own upgrade (as a rollout number it writes could), never offer a release
// whose share was not verified. It holds the exact bytes of the signature the share was
// read from, what it was checked for, and the share; it counts only for the very same bytes
// checked for the very same release, channel and keys, and only while the installation's
// number stays outside the share. It lies beside the rollout number (RolloutNumber.h): in the
// installation, else in the user's state folder.
//
// Main thread; blocking disk access on the calling thread. No signature code: bytes are
// compared, not verified.
#pragma once

#include <optional>
#include <string>

#include "platform/SystemPaths.h"

inline constexpr const char* kOutsideShareFileName = ".renew-warden.outside-share";
inline constexpr const char* kOutsideShareExtension = ".outside-share";
// A longer signature than this is not kept: the ones the publisher's tool writes are a few
// hundred bytes.
inline constexpr std::size_t kLongestKeptSignature = 16 * 1024;

// What a share was checked for: request 4's reply as served, and the release, channel and
// publisher key setting it was checked against.
struct ShareQuestion {
    std::string signature;
    std::string appName;
    std::string version;
    std::string channel;
    std::string keySetting;
    bool operator==(const ShareQuestion&) const = default;
};

// The share the kept verdict found for exactly `question` (every field equal byte for byte);
// none when no verdict is kept, it is damaged, or it was for anything else. The installation
// is in `folder` (ending in "/"), its user's copy in `userFolder`.
std::optional<int> KeptOutsideShare(const std::string& folder, const ShareQuestion& question,
                                    const std::string& userFolder = UserStateFolder());

// Keeps the verdict that the installation in `folder` is outside the verified share
// `percent` for `question`, replacing the one kept before. A signature longer than
// kLongestKeptSignature, or a file that can be written in neither place, keeps nothing: the
// next start checks again.
void KeepOutsideShare(const std::string& folder, const ShareQuestion& question, int percent,
                      const std::string& userFolder = UserStateFolder());

// Removes the kept verdict, once the release is offered.
void ForgetOutsideShare(const std::string& folder,
                        const std::string& userFolder = UserStateFolder());

// The file's text, and back; none for a text that is not exactly such a file.
std::string OutsideShareText(const ShareQuestion& question, int percent);
std::optional<std::pair<ShareQuestion, int>> ParseOutsideShare(const std::string& text);
