/*
 * Builds the text of an nginx configuration for an update site. Maps turn the query arguments for
 * application, request number and channel into a folder, a file name and a channel subfolder; the
 * update location joins them into a path and rewrites to it, and the locations after it serve that
 * path. Names and folders pass through the quoting helpers, while the listen value and the update
 * path go in as they are, so the caller has to check those beforehand.
 */
#include "NginxConfig.h"

#include <algorithm>

#include "ReleaseNames.h"

namespace rw::publish {
namespace {

// A double-quoted nginx string holding text as it is.
std::string Quoted(const std::string& text) {
    // Only the quote and the backslash get a backslash in front: a"b becomes "a\"b".
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A map source that matches text literally: the leading backslash (escaped once for the
// configuration parser) stops nginx from reading "~" as a regular expression or a name as
// one of map's own words; map drops it before comparing.
std::string MapKey(const std::string& text) { return Quoted("\\" + text); }

// nginx's map keeps its names in buckets of 64 bytes by default and refuses to start when a
// name does not fit; long application names get bigger buckets (a power of two).
std::string HashBucketLine(const std::vector<SiteApplication>& apps) {
    constexpr std::size_t kDefaultBucket = 64;
    constexpr std::size_t kEntryOverhead = 24;  // value pointer, length, alignment, end marker
    std::size_t longest = 0;
    // Measures the names in the form that MapKey receives, since that form and not the plain name
    // fills the bucket.
    for (const SiteApplication& app : apps)
        longest = std::max(longest, RequestLineForm(app.Name).size());
    // Doubles until the longest name fits with its overhead: 40 characters make exactly 64 and
    // need no line, 41 make 65 and give 128.
    std::size_t bucket = kDefaultBucket;
    while (bucket < longest + kEntryOverhead) bucket *= 2;
    if (bucket == kDefaultBucket) return {};
    return "# Long application names need bigger buckets; drop this line when nginx.conf sets\n"
           "# map_hash_bucket_size itself (to at least this value).\n"
           "map_hash_bucket_size " +
           std::to_string(bucket) + ";\n";
}

}  // namespace

// Accepts only what can stand unquoted in a location directive: printable ASCII from a leading
// slash on, without the characters that end, quote or expand a value in nginx. "/update.php"
// passes; an empty path, "update.php" and "/a;b" do not.
bool IsPlainUpdatePath(const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == '?' || c == '#' || c == '"' || c == '\\' ||
            c == '{' || c == '}' || c == ';' || c == '$' || c == '\'')
            return false;
    }
    return true;
}

std::string NginxSiteConfig(const NginxSite& site) {
    std::string text =
        "# Answers the updater's requests from the site that rw-publish wrote.\n"
        "# Include this file inside the http { } block of nginx.conf: map is allowed only there.\n"
        "# The application's name as the updater sends it in its request (not decoded; map\n"
        "# compares without regard to case) picks its folder.\n"
        "map $arg_appli_name $rw_application {\n    default \"\";\n";
    // The bucket line must stand outside the map block, so it goes in just before it. With names
    // of ordinary length the inserted text is empty.
    text.insert(text.find("map $arg_appli_name"), HashBucketLine(site.Applications));
    for (const SiteApplication& app : site.Applications)
        text += "    " + MapKey(RequestLineForm(app.Name)) + " " + Quoted(app.Folder) + ";\n";
    // Request 3 with channel "beta" for the folder "app" becomes /app/channels/beta/request3.ini
    // and falls back to /app/request3.ini. A channel that does not fit the pattern, such as
    // "Beta_1", takes the map's default and is answered as stable. The question mark ending the
    // rewrite drops the query, and "last" makes nginx search the locations again with the new
    // path. Regular expressions are tried in order and the first match wins, before the plain
    // "location /", so a new kind of file needs a location of its own or it ends in 404.
    text +=
        "}\n"
        "map $arg_request $rw_request_file {\n"
        "    default \"\";\n"
        "    1 request1.txt;\n"
        "    2 request2;\n"
        "    3 request3.ini;\n"
        "    4 request3.ini.minisig;\n"
        "}\n"
        "# A channel other than stable has its request files in a folder of its own; stable\n"
        "# installations name no channel.\n"
        "map $arg_channel $rw_channel_folder {\n"
        "    default \"\";\n"
        "    stable \"\";\n"
        "    \"~^(?<rw_channel>[a-z0-9-]{1,32})$\" \"channels/$rw_channel/\";\n"
        "}\n\n"
        "server {\n"
        "    listen " +
        site.Listen +
        ";\n"
        "    # The folder that holds the site as rw-publish wrote it.\n"
        "    root " +
        Quoted(site.Root) +
        ";\n"
        "    default_type application/octet-stream;\n\n"
        "    # The update script: an unknown application or request number gives 404.\n"
        "    location = " +
        site.UpdatePath +
        " {\n"
        "        if ($rw_application = \"\") { return 404; }\n"
        "        if ($rw_request_file = \"\") { return 404; }\n"
        "        rewrite ^ /$rw_application/$rw_channel_folder$rw_request_file? last;\n"
        "    }\n\n"
        "    # The description is RTF or plain text, whichever the release brought.\n"
        "    location ~ ^/[^/]+/request2$ {\n"
        "        internal;\n"
        "        add_header Cache-Control \"public, max-age=60\" always;\n"
        "        try_files $uri.rtf $uri.txt =404;\n"
        "    }\n"
        "    location ~ ^/[^/]+/request[13]\\.(txt|ini|ini\\.minisig)$ {\n"
        "        add_header Cache-Control \"public, max-age=60\" always;\n"
        "    }\n"
        "    # A channel this application has never published into answers as stable.\n"
        "    location ~ ^/(?<rw_app>[^/]+)/channels/[^/]+/request2$ {\n"
        "        internal;\n"
        "        add_header Cache-Control \"public, max-age=60\" always;\n"
        "        try_files $uri.rtf $uri.txt /$rw_app/request2.rtf /$rw_app/request2.txt =404;\n"
        "    }\n"
        "    location ~ ^/(?<rw_app>[^/]+)/channels/[^/]+/(?<rw_file>request[13]\\.(txt|ini|ini\\.minisig))$ {\n"
        "        add_header Cache-Control \"public, max-age=60\" always;\n"
        "        try_files $uri /$rw_app/$rw_file =404;\n"
        "    }\n"
        "    location ~ ^/[^/]+/request2\\.(rtf|txt)$ {\n"
        "        add_header Cache-Control \"public, max-age=60\" always;\n"
        "    }\n\n"
        "    # A published version never changes: archives and signatures are cached for a year.\n"
        "    location ~ ^/[^/]+/releases/ {\n"
        "        add_header Cache-Control \"public, max-age=31536000, immutable\" always;\n"
        "    }\n\n"
        "    # Nothing else of the site is served.\n"
        "    location / {\n"
        "        return 404;\n"
        "    }\n"
        "}\n";
    return text;
}

}  // namespace rw::publish
