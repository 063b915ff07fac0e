// `rw-publish withdraw --app NAME --version V --key SECRET -o SITE`: takes back the release V
// that the site offers. The site offers again the newest older release that kept its request
// files, with its action list signed anew: the trusted comment names V (and the versions
// withdrawn before it) in its "withdrawn" field, the one statement that lets installations of
// V go back. Blocking, reads and writes the site; calling thread.
#pragma once

#include <string>

#include "Outcome.h"

namespace rw::publish {

struct WithdrawRequest {
    std::string AppName;
    std::string Version;
    std::string SecretKeyFile;
    std::string SiteFolder;
};

// On success, a report of what the site offers now.
Result<std::string> Withdraw(const WithdrawRequest& request);

}  // namespace rw::publish
