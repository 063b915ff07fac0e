#include "ServeCommand.h"

namespace rw::publish {

// Serving runs nginx as a child that stops with Ctrl+C, which rw-publish does on Linux only.
Outcome Serve(const ServeRequest& request) {
    return Outcome::Failure("serve is not available on Windows: copy the site folder \"" +
                            request.SiteFolder +
                            "\" to a web server, or run \"rw-publish serve\" on Linux");
}

}  // namespace rw::publish
