// Unit HTTPDownload: THTTPDownload fetches one URL into a local file on a worker thread of
// its own (THTTPDownloadThread) and raises its events on the main thread.
//
// Threads: every member is used on the main thread. The events run on the main thread, from
// whatever runs the main-thread queue (a window's event loop, Thread::WaitFor,
// MainThreadQueue::WaitUntil). Nothing here blocks the main thread except StartDownload with
// WaitThread set.
//
// Lifetime: the component may be destroyed at any time, a download running or not. A
// running download is then cancelled, its worker finishes alone and releases itself, and no
// event of it is raised any more.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/HttpSession.h"

// The parts of a download address. The scheme is "http" (also when none is written) or
// "https"; the host keeps a port written after it. Host is empty when the address cannot be
// used: no "/" after the host, or another scheme.
struct DownloadUrlParts {
    std::string scheme;
    std::string host;
    std::string path;  // begins with "/" whenever the host is not empty
};
DownloadUrlParts SplitUrl(const std::string& url);

// Credentials asked of the user for a server (401) or the proxy (407).
struct DownloadCredentials {
    std::string user;
    std::string password;
};
struct DownloadAuthRequest {
    bool proxy = false;  // the proxy asked (407); otherwise the download server (401)
    std::string host;    // the server's host (and port), or the proxy's address
    std::string realm;   // as the challenge names it; may be empty
};

class THTTPDownload;
using TOnProgressEvent =
    std::function<void(THTTPDownload& sender, std::int64_t totalSize, std::int64_t readed)>;
using TOnDoneFileEvent =
    std::function<void(THTTPDownload& sender, const std::string& fileName, std::int64_t fileSize)>;
using TNotifyEvent = std::function<void(THTTPDownload& sender)>;
// Asked on the main thread while the worker waits; none cancels the download.
using TOnCredentialsEvent =
    std::function<std::optional<DownloadCredentials>(const DownloadAuthRequest& request)>;

struct DownloadJob;

// More attempts than this would only keep a user waiting on a server that is not there.
inline constexpr std::int32_t kMaxRetries = 10;

class THTTPDownload {
  public:
    THTTPDownload() = default;
    ~THTTPDownload();
    THTTPDownload(const THTTPDownload&) = delete;
    THTTPDownload& operator=(const THTTPDownload&) = delete;

    // Copied when a download starts; changes during a download do not affect it.
    std::string Agent = "Renew_Warden HTTPDownload";
    std::string URL;       // "http://", "https://" or no scheme (http); a port may follow the host
    std::string FileName;  // created, or emptied, once the reply's length is known
    std::string UserName;  // credentials for the download server only
    std::string Password;
    std::string PostQuery;  // when not empty the request is a POST with this body
    NetworkSettings Network;  // the proxy credentials in it go to the proxy only
    // Further attempts after a failure that may pass (connection refused or lost, time-out,
    // a 5xx status), at most kMaxRetries; each continues from the bytes already received when
    // the server allows, after a pause that starts at FirstRetryPause and doubles up to a few
    // seconds.
    std::int32_t Number_of_Retries = 0;
    std::chrono::milliseconds FirstRetryPause{250};
    // What the file must be, when known beforehand: its size (a reply may then come without a
    // length, and nothing past the size is written) and its SHA-256 in lower-case hex,
    // computed while the bytes arrive. -1 and empty for unknown.
    std::int64_t ExpectedSize = -1;
    std::string ExpectedSha256;
    // The most bytes the file may have, where the kind of file bounds it (a signature): a
    // reply announcing more fails before the file is created, and nothing past the bound is
    // written. -1 for no bound.
    std::int64_t MaxSize = -1;
    bool WaitThread = false;  // StartDownload returns only once the download has ended
    // A transfer slower than kHttpLowSpeedLimit bytes a second for this long has failed.
    std::chrono::seconds StallTimeout = kHttpLowSpeedTime;

    TOnProgressEvent OnProgress;        // about twenty times a second at most, and once at the end
    TOnDoneFileEvent OnDoneFile;        // the whole body is in FileName
    TNotifyEvent OnError;               // failed; ErrorText says why. Never after CancelDownload.
    TOnCredentialsEvent OnCredentials;  // a 401 or 407 arrived; unset means cancel

    // Starts the download unless one is running. The component is idle again (Downloading()
    // false) when OnDoneFile or OnError is raised.
    void StartDownload();
    // Stops a running download at once; no event follows unless it had completed already.
    void CancelDownload();
    bool Downloading() const { return job_ != nullptr; }
    // Why the last download failed; empty after a success.
    const std::string& ErrorText() const { return errorText_; }

    // Workers started and not yet released, in the whole process (for orderly shut-downs
    // and tests).
    static int LiveWorkers();

  private:
    friend class THTTPDownloadThread;
    // Main thread, after the worker's run has ended: back to idle, then the event.
    void FinishDownload();
    void RaiseProgress(std::int64_t totalSize, std::int64_t readed);

    std::shared_ptr<DownloadJob> job_;  // the running download; null while idle
    std::string errorText_;
};
