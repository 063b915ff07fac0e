/*
 * Extra parameters land directly after the application name, so they must bring their own leading
 * "&".
 */
#include "server/UpdateRequest.h"

std::string UpdateRequestUrl(const std::string& server, const std::string& linkForUpdate,
                             int request, const std::string& appName,
                             const std::string& parameters) {
    return server + linkForUpdate + "?request=" + std::to_string(request) +
           "&appli_name=" + appName + parameters;
}
