/*
 * Compares a release on a download server with the published files on disk. For each file the
 * archive's address is built and its size compared, then the signature is fetched whole and
 * compared with the local one. One HTTP session serves the requests, and the first mismatch or
 * failed fetch ends the check. Fetch reports trouble as text in its result, which the caller turns
 * into a failed outcome.
 */
#include "ServedReleaseCheck.h"

#include <filesystem>
#include <memory>

#include "TextFiles.h"
#include "platform/HttpSession.h"
#include "platform/Utf8Path.h"
#include "release/ReleaseSignature.h"

namespace rw::publish {
namespace {

namespace fs = std::filesystem;

// Bodies are read in pieces of 65536 bytes, so a large archive does not have to fit in memory.
constexpr std::size_t kReadBlock = 64 * 1024;

// Size and Body count as an answer only while Failure is empty; after a broken transfer Size holds
// the bytes that did arrive.
struct Served {
    std::string Failure;  // empty when the server answered 200
    std::uint64_t Size = 0;
    std::string Body;  // kept only when asked for
};

// GET of url: the size of the body as received (the Content-Length when the caller needs no
// body and the server sends one).
Served Fetch(HttpSession& session, const std::string& url, bool keepBody) {
    Served served;
    std::string why;
    const std::unique_ptr<HttpRequest> request = session.OpenUrl(url, &why);
    if (!request) {
        served.Failure = "cannot reach " + url + " (" + why + ")";
        return served;
    }
    // No status at all becomes 0, which takes the same way out as any answer other than 200.
    const int status = request->Status().value_or(0);
    if (status != 200) {
        served.Failure = url + " answers " + std::to_string(status) +
                         (status == 404 ? " (not found: upload the site's releases/ folder there, "
                                          "or fix the --download-server address)"
                                        : "");
        return served;
    }
    if (!keepBody) {
        // A usable Content-Length saves downloading the archive: the request is dropped with its
        // body unread.
        if (const auto length = request->ContentLength()) {
            // stoull throws when the header does not start with a number or the number is too
            // large. Size is then still 0, and the loop below counts the bytes instead.
            try {
                served.Size = std::stoull(*length);
                return served;
            } catch (const std::exception&) {
            }
        }
    }
    std::string block(kReadBlock, '\0');
    while (true) {
        const auto read = request->Read(block.data(), block.size());
        if (read.outcome != HttpOutcome::Ok) {
            served.Failure = url + " breaks off after " + std::to_string(served.Size) +
                             " bytes (" + request->ErrorText() + ")";
            return served;
        }
        // A successful read of no bytes marks the end of the body.
        if (read.count == 0) return served;
        served.Size += read.count;
        if (keepBody) served.Body.append(block.data(), read.count);
    }
}

}  // namespace

Result<std::string> CheckServedRelease(const std::string& serverUrl, const std::string& downloadDir,
                                       const std::vector<PublishedFile>& files) {
    std::string base = serverUrl;
    while (base.ends_with('/')) base.pop_back();
    if (!base.starts_with("http://") && !base.starts_with("https://"))
        return Outcome::Failure("--url " + serverUrl + " must begin with http:// or https://");
    HttpSessionSettings settings;
    settings.agent = "rw-publish verify";
    // Limits the wait for a server that does not respond to 15 seconds per connection attempt.
    settings.connectTimeout = std::chrono::seconds(15);
    const std::shared_ptr<HttpSession> session = HttpSession::Open(settings);
    if (!session) return Outcome::Failure("cannot open an HTTP session");
    std::string report;
    for (const PublishedFile& file : files) {
        const std::string url = base + downloadDir + "/" + file.Name;
        std::error_code error;
        const std::uint64_t size = fs::file_size(Utf8Path(file.Path), error);
        // The size is enough here, so the body is not kept, and with a Content-Length not even
        // read.
        const Served archive = Fetch(*session, url, false);
        if (!archive.Failure.empty()) return Outcome::Failure(archive.Failure);
        if (archive.Size != size)
            return Outcome::Failure(url + " has " + std::to_string(archive.Size) +
                                    " bytes, the published file " + std::to_string(size) +
                                    ": upload the site again (a stale copy or a cache)");
        // The local signature is read first, so an unreadable one fails without another request.
        auto signature = ReadWholeFile(file.Path + kSignatureSuffix);
        if (!signature) return Outcome::Failure(signature.Message);
        const Served served = Fetch(*session, url + kSignatureSuffix, true);
        if (!served.Failure.empty()) return Outcome::Failure(served.Failure);
        // A signature is small enough to compare in full, which also finds an old one of the same
        // length.
        if (served.Body != *signature)
            return Outcome::Failure(url + kSignatureSuffix +
                                    " is not the published signature: upload the site again "
                                    "(a stale copy or a cache)");
        report += "  " + url + " (+ " + kSignatureSuffix + "): served, " +
                  std::to_string(size) + " bytes\n";
    }
    return report;
}

}  // namespace rw::publish
