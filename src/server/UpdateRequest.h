// The address scheme of update-server requests, shared by every request the updater sends.
#pragma once

#include <string>

// server + link + "?request=" + number + "&appli_name=" + application name + parameters, by
// plain concatenation: nothing is added between the pieces and no value is encoded here.
std::string UpdateRequestUrl(const std::string& server, const std::string& linkForUpdate,
                             int request, const std::string& appName,
                             const std::string& parameters = {});
