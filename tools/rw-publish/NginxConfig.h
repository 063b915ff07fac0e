// The nginx configuration that answers the updater's requests from a published site:
// "?request=N&appli_name=X" at the update script path is mapped to X's request N file,
// everything else there gives 404. Pure text generation; no disk.
#pragma once

#include <string>
#include <vector>

namespace rw::publish {

struct SiteApplication {
    std::string Name;    // as the updater's settings name it
    std::string Folder;  // its folder below the site root
};

struct NginxSite {
    std::string Root;        // absolute path of the site folder
    std::string Listen;      // nginx listen value: "80", "127.0.0.1:8080"
    std::string UpdatePath;  // the updater's link_for_update, beginning with "/"
    std::vector<SiteApplication> Applications;
};

// The root the example names: the site's folder on the build machine means nothing on the
// server it is uploaded to, and a path of the machine would give away its layout.
inline constexpr const char* kExampleRoot = "/var/www/site";

// Two map blocks and one server block, for the http level of an nginx configuration (nginx
// allows map only there).
std::string NginxSiteConfig(const NginxSite& site);

// The update path must be a plain absolute path: nginx takes it into a location.
bool IsPlainUpdatePath(const std::string& path);

}  // namespace rw::publish
