// `rw-publish serve SITE`: runs nginx (found on PATH) in the foreground on 127.0.0.1 with the
// site's configuration, for trying an installation locally. Blocks until Ctrl+C or SIGTERM,
// then stops nginx and removes its temporary prefix folder. Linux only: on Windows it fails
// at once and says so.
#pragma once

#include <string>

#include "Outcome.h"

namespace rw::publish {

struct ServeRequest {
    std::string SiteFolder;
    int Port = 8080;
    std::string UpdatePath = "/update.php";
};

Outcome Serve(const ServeRequest& request);

}  // namespace rw::publish
