// What `pack` refuses before a byte is written or a password asked: the request's names,
// servers and list entries, the notes, the release folder, and what the site already
// offers. Reads the disk; blocking, calling thread.
#pragma once

#include <cstdint>
#include <string>

#include "Outcome.h"
#include "PackCommand.h"
#include "updateclient/UpdateProtocol.h"

namespace rw::publish {

// The updater drops a reply to its requests that is larger than this, so a description of
// more bytes would never be shown.
inline constexpr std::uint64_t kMaxNotesBytes = kMaxUpdateReplyBytes;

// Checks the request for the application folder `folder`; on success, the notes' extension
// (".rtf" or ".txt", lower case).
Result<std::string> CheckPackRequest(const PackRequest& request, const std::string& folder);

// The notes as they will be served; fails when they cannot be read or exceed kMaxNotesBytes.
Result<std::string> ReadNotes(const std::string& path);

}  // namespace rw::publish
