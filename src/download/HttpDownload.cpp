#include "download/HttpDownload.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include "download/BackgroundSha256.h"
#include "platform/FileStream.h"
#include "platform/MainThreadQueue.h"
#include "platform/Thread.h"

namespace {

// Pieces this large keep the per-read work small next to the bytes moved.
constexpr std::size_t kReadPiece = 256 * 1024;
// Progress reaches the window at most this often; more is not seen, only paid for.
constexpr std::chrono::milliseconds kProgressInterval{50};
// A user who keeps typing credentials that are refused gets this many prompts.
constexpr int kMaxPrompts = 10;
// The longest pause between two attempts: a server that is down for a while is asked again
// every few seconds, not for ever faster.
constexpr std::chrono::milliseconds kMaxRetryPause{4000};

std::atomic<int> liveWorkers{0};

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

std::optional<std::int64_t> ParseLength(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    std::int64_t value = 0;
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc() || stop != end || value < 0) return std::nullopt;
    return value;
}

// Whether "bytes S-E/T" starts at `offset`.
bool RangeStartsAt(const std::optional<std::string>& contentRange, std::int64_t offset) {
    if (!contentRange || !StartsWithNoCase(*contentRange, "bytes ")) return false;
    const std::string& text = *contentRange;
    std::int64_t start = -1;
    const auto [stop, error] = std::from_chars(text.data() + 6, text.data() + text.size(), start);
    return error == std::errc() && stop != text.data() + text.size() && *stop == '-' &&
           start == offset;
}

// The target file, closed on every way out.
class OutputFile {
  public:
    bool IsOpen() const { return file_.IsOpen(); }
    // Only the owner may read a file that nothing has checked yet.
    bool Create(const std::string& path) { return file_.CreateForWriting(path); }
    bool Truncate() { return file_.Truncate(); }
    bool Write(const char* data, std::size_t size) { return file_.Write({data, size}); }
    bool Close() { return file_.Close(); }

  private:
    TFileStream file_;
};

}  // namespace

DownloadUrlParts SplitUrl(const std::string& url) {
    DownloadUrlParts parts;
    parts.scheme = "http";
    std::string rest;
    if (StartsWithNoCase(url, "http://")) {
        rest = url.substr(7);
    } else if (StartsWithNoCase(url, "https://")) {
        parts.scheme = "https";
        rest = url.substr(8);
    } else if (url.find("://") != std::string::npos) {
        parts.path = url;  // another scheme: nothing to connect to
        return parts;
    } else {
        rest = url;
    }
    const auto slash = rest.find('/');
    if (slash == std::string::npos) {
        parts.path = rest;
        return parts;
    }
    parts.host = rest.substr(0, slash);
    parts.path = rest.substr(slash);
    return parts;
}

// What the component, its worker and the calls queued for the main thread share. The queued
// calls hold it too, so it outlives whichever of them goes first.
struct DownloadJob {
    // Copies of the properties, taken at the start; read-only afterwards.
    std::string agent, url, fileName, user, password, postQuery;
    std::string proxy;
    int retries = 0;
    std::chrono::milliseconds firstRetryPause{0};
    std::int64_t expectedSize = -1;
    std::string expectedSha256;
    std::int64_t maxSize = -1;
    std::shared_ptr<HttpSession> session;  // closed by a cancel, so a pending read ends

    std::atomic<bool> aborted{false};
    std::atomic<std::int64_t> totalSize{0};
    std::atomic<std::int64_t> readed{0};
    std::atomic<bool> progressQueued{false};

    // Written by the worker before it queues its end; read by the main thread afterwards.
    bool succeeded = false;
    std::string error;

    // Main thread only: the component while it still waits for this download, and the
    // count its last progress event showed.
    THTTPDownload* owner = nullptr;
    std::int64_t shownReaded = -1;

    // The answer of a credentials prompt, handed from the main thread to the worker.
    std::mutex mutex;
    std::condition_variable changed;
    bool answered = false;
    std::optional<DownloadCredentials> answer;

    void Abort() {
        aborted.store(true);
        if (session) session->Close();
        { std::lock_guard lock(mutex); }
        changed.notify_all();
    }
};

// The worker: runs one download, queues its end for the main thread and is released there.
class THTTPDownloadThread : public Thread {
  public:
    explicit THTTPDownloadThread(std::shared_ptr<DownloadJob> job) : job_(std::move(job)) {
        ++liveWorkers;
    }
    ~THTTPDownloadThread() override {
        WaitFor();
        --liveWorkers;
    }

  protected:
    void Execute() override {
        try {
            Download();
        } catch (const std::exception& error) {
            Fail(error.what());
        } catch (...) {
            Fail("unexpected error");
        }
        std::shared_ptr<DownloadJob> job = job_;
        MainThreadQueue::Post([job, self = this] {
            // Released whatever the handlers do; the component may be gone already.
            struct Release {
                THTTPDownloadThread* worker;
                ~Release() { delete worker; }
            } release{self};
            if (job->owner) job->owner->FinishDownload();
        });
    }

  private:
    enum class BodyEnd { Complete, Short, TooLong, Broken, Aborted, WriteFailed };

    void Fail(std::string why) {
        job_->succeeded = false;
        job_->error = std::move(why);
    }

    // Attempts until the file is whole, a failure is final, or the download is aborted.
    void Download() {
        DownloadJob& job = *job_;
        const DownloadUrlParts parts = SplitUrl(job.url);
        if (parts.host.empty()) return Fail("not a download address: " + job.url);
        const std::string address = parts.scheme + "://" + parts.host + parts.path;
        if (!job.session) return Fail("cannot open an internet session");

        serverHost_ = parts.host;
        user_ = job.user;
        password_ = job.password;
        std::int64_t received = 0;  // bytes in the file
        while (!job.aborted.load()) {
            auto request = job.session->PrepareUrl(address, RequestOptions(received));
            if (!request) return Fail("cannot use the address " + address);
            const HttpOutcome sent = request->Send(job.postQuery);
            if (job.aborted.load()) return;
            if (sent != HttpOutcome::Ok) {
                if (request->FailureMayPass() && Retry()) continue;
                return Fail(request->ErrorText());
            }

            const int status = request->Status().value_or(0);
            if (status == 401 || status == 407) {
                if (!AnswerChallenge(*request, status == 407)) return;
                continue;
            }
            if (status / 100 == 5 && Retry()) continue;
            if (status / 100 != 2) return Fail("the server answered " + std::to_string(status));

            const std::optional<std::int64_t> total = StartBody(*request, status, received);
            if (!total) return;
            const BodyEnd end = ReadBody(*request, received);
            if (end == BodyEnd::Aborted) return;
            if (end == BodyEnd::WriteFailed)
                return Fail("cannot write " + job.fileName + ": " + std::strerror(errno));
            if (end == BodyEnd::TooLong)
                return Fail("the body is longer than the " + std::to_string(*total) +
                            " bytes it should have");
            if (end == BodyEnd::Complete) return FinishFile(received, *total);
            if ((end == BodyEnd::Short || request->FailureMayPass()) && Retry()) continue;
            return Fail(end == BodyEnd::Short ? "the body ended early" : request->ErrorText());
        }
    }

    // A GET continues from the bytes already in the file; a POST sends its query again.
    HttpRequestOptions RequestOptions(std::int64_t received) const {
        HttpRequestOptions options;
        options.verb = job_->postQuery.empty() ? "GET" : "POST";
        options.user = user_;
        options.password = password_;
        if (options.verb == "GET") options.rangeFrom = static_cast<std::uint64_t>(received);
        return options;
    }

    // Whether another attempt may follow a failure that may pass; if so, after a pause that
    // doubles from attempt to attempt (with some jitter, so that many updaters turned away
    // at once do not come back at once), which a cancel cuts short.
    bool Retry() {
        if (failures_ >= job_->retries) return false;
        const auto pause = std::min(job_->firstRetryPause * (1 << std::min(failures_, 16)),
                                    std::chrono::milliseconds(kMaxRetryPause));
        ++failures_;
        std::uniform_real_distribution<double> jitter(0.75, 1.25);
        const auto jittered = std::chrono::duration_cast<std::chrono::milliseconds>(
            pause * jitter(random_));
        std::unique_lock lock(job_->mutex);
        job_->changed.wait_for(lock, jittered, [this] { return job_->aborted.load(); });
        return !job_->aborted.load();
    }

    // Asks the user for the credentials the server (401) or the proxy (407) wants; false,
    // with the failure recorded, when there are none.
    bool AnswerChallenge(const HttpRequest& request, bool proxy) {
        DownloadJob& job = *job_;
        // Credentials typed for a proxy that is not configured would go nowhere.
        if (proxy && job.proxy.empty()) {
            Fail("the server answered 407 (proxy credentials), but no proxy is configured");
            return false;
        }
        if (++prompts_ > kMaxPrompts) {
            Fail("credentials refused");
            return false;
        }
        const auto given = AskCredentials(
            {proxy, proxy ? job.proxy : serverHost_, request.AuthRealm().value_or("")});
        if (!given) {
            Fail(proxy ? "the proxy asks for credentials" : "the server asks for credentials");
            return false;
        }
        if (proxy) {
            job.session->SetProxyCredentials(given->user, given->password);
        } else {
            user_ = given->user;
            password_ = given->password;
        }
        return true;
    }

    // Checks a 2xx reply's length and part, and readies the file for its body: the total
    // size of the file once the body is in, or none with the failure recorded.
    std::optional<std::int64_t> StartBody(const HttpRequest& request, int status,
                                          std::int64_t& received) {
        DownloadJob& job = *job_;
        auto length = ParseLength(request.ContentLength());
        // A file whose size is known beforehand may come without a length, and never longer.
        if (!length && !request.ContentLength() && job.expectedSize >= 0)
            length = job.expectedSize - (status == 206 ? received : 0);
        if (!length) {
            Fail(request.ContentLength() ? "unreadable Content-Length"
                                         : "the reply has no Content-Length");
            return std::nullopt;
        }
        // A part other than the one asked for would be stitched in at the wrong place.
        const bool resumed = status == 206;
        if (resumed && !RangeStartsAt(request.ContentRange(), received)) {
            Fail("the server sent another part of the file");
            return std::nullopt;
        }
        if (job.maxSize >= 0 && *length > job.maxSize - (resumed ? received : 0)) {
            Fail("the server announces " + std::to_string(*length + (resumed ? received : 0)) +
                 " bytes, more than the " + std::to_string(job.maxSize) +
                 " such a file may have");
            return std::nullopt;
        }
        if (!file_.IsOpen() && !file_.Create(job.fileName)) {
            Fail("cannot create " + job.fileName + ": " + std::strerror(errno));
            return std::nullopt;
        }
        if (!resumed) {
            if (received > 0 && !file_.Truncate()) {
                Fail("cannot write " + job.fileName + ": " + std::strerror(errno));
                return std::nullopt;
            }
            received = 0;
            sha256_.Restart();
        }
        const std::int64_t total = received + *length;
        if (job.expectedSize >= 0 && total != job.expectedSize) {
            Fail("the server announces " + std::to_string(total) + " bytes, the action list " +
                 std::to_string(job.expectedSize));
            return std::nullopt;
        }
        job.totalSize.store(total);
        job.readed.store(received);
        return total;
    }

    // The body has ended where the server said: the file is whole when its size matches.
    void FinishFile(std::int64_t received, std::int64_t total) {
        DownloadJob& job = *job_;
        if (received != total) return Fail("the body is longer than its length");
        if (!file_.Close()) return Fail("cannot write " + job.fileName + ": " + std::strerror(errno));
        if (!job.expectedSha256.empty() && sha256_.FinishHex() != job.expectedSha256)
            return Fail("the file's SHA-256 is not the one the action list names");
        job.succeeded = true;
    }

    // Reads the body into the file; `received` counts the bytes in it. The transport hands
    // over what it has, often a few KiB; those gather in a whole piece before the piece is
    // written and hashed, so the disk and the hash see few large blocks. Bytes received are
    // shown at once, and written before any way out but a cancel or a body too long.
    BodyEnd ReadBody(HttpRequest& request, std::int64_t& received) {
        DownloadJob& job = *job_;
        const std::int64_t total = job.totalSize.load();
        bool delivered = false;
        char* piece = sha256_.Piece();
        std::size_t filled = 0;
        const auto flush = [&] {
            if (filled == 0) return true;
            if (!file_.Write(piece, filled)) return false;
            sha256_.Hash(filled);
            received += static_cast<std::int64_t>(filled);
            filled = 0;
            piece = sha256_.Piece();
            return true;
        };
        while (true) {
            if (job.aborted.load()) return BodyEnd::Aborted;
            const auto [outcome, count] =
                request.Read(piece + filled, sha256_.PieceSize() - filled);
            if (job.aborted.load() || outcome == HttpOutcome::Aborted) return BodyEnd::Aborted;
            if (outcome != HttpOutcome::Ok) {
                if (!flush()) return BodyEnd::WriteFailed;
                if (delivered) QueueProgress();
                return BodyEnd::Broken;
            }
            if (count == 0) break;
            // Nothing past the size the reply or the list gave reaches the disk.
            if (received + static_cast<std::int64_t>(filled + count) > total)
                return BodyEnd::TooLong;
            filled += count;
            job.readed.store(received + static_cast<std::int64_t>(filled));
            delivered = true;
            if (filled == sha256_.PieceSize() && !flush()) return BodyEnd::WriteFailed;
            const auto now = std::chrono::steady_clock::now();
            if (now - lastProgress_ >= kProgressInterval) {
                lastProgress_ = now;
                QueueProgress();
            }
        }
        if (!flush()) return BodyEnd::WriteFailed;
        if (delivered) QueueProgress();  // the last count always arrives
        return received < total ? BodyEnd::Short : BodyEnd::Complete;
    }

    // Hands the latest counts to the main thread without waiting; a hand-off still queued
    // will read them anyway.
    void QueueProgress() {
        if (job_->progressQueued.exchange(true)) return;
        std::shared_ptr<DownloadJob> job = job_;
        MainThreadQueue::Post([job] {
            job->progressQueued.store(false);
            const std::int64_t readed = job->readed.load();
            // A hand-off queued after an earlier one had already shown these counts.
            if (readed == job->shownReaded) return;
            job->shownReaded = readed;
            if (job->owner && !job->aborted.load())
                job->owner->RaiseProgress(job->totalSize.load(), readed);
        });
    }

    std::optional<DownloadCredentials> AskCredentials(DownloadAuthRequest request) {
        std::shared_ptr<DownloadJob> job = job_;
        {
            std::lock_guard lock(job->mutex);
            job->answered = false;
            job->answer.reset();
        }
        MainThreadQueue::Post([job, request] {
            std::optional<DownloadCredentials> answer;
            if (job->owner && !job->aborted.load() && job->owner->OnCredentials) {
                try {
                    answer = TOnCredentialsEvent(job->owner->OnCredentials)(request);
                } catch (...) {
                    answer.reset();  // a failed prompt cancels, like the Cancel button
                }
            }
            {
                std::lock_guard lock(job->mutex);
                job->answered = true;
                job->answer = std::move(answer);
            }
            job->changed.notify_all();
        });
        std::unique_lock lock(job->mutex);
        job->changed.wait(lock, [&] { return job->answered || job->aborted.load(); });
        if (job->aborted.load()) return std::nullopt;
        return job->answer;
    }

    std::shared_ptr<DownloadJob> job_;
    // The state of one download across its attempts.
    std::string serverHost_;
    std::string user_;  // the server's credentials, as given or as the user answered
    std::string password_;
    int failures_ = 0;  // attempts that failed in a way that may pass
    int prompts_ = 0;
    std::minstd_rand random_{std::random_device{}()};
    OutputFile file_;
    // Of the bytes in the file, when the file's hash is known beforehand; it owns the
    // buffers the body is read into.
    BackgroundSha256 sha256_{!job_->expectedSha256.empty(), kReadPiece};
    std::chrono::steady_clock::time_point lastProgress_{};
};

THTTPDownload::~THTTPDownload() {
    if (!job_) return;
    job_->owner = nullptr;
    job_->Abort();
}

void THTTPDownload::StartDownload() {
    if (job_) return;
    auto job = std::make_shared<DownloadJob>();
    job->agent = Agent;
    job->url = URL;
    job->fileName = FileName;
    job->user = UserName;
    job->password = Password;
    job->postQuery = PostQuery;
    job->proxy = Network.proxy;
    job->retries = std::clamp<std::int32_t>(Number_of_Retries, 0, kMaxRetries);
    job->firstRetryPause = FirstRetryPause;
    job->expectedSize = ExpectedSize;
    job->expectedSha256 = ExpectedSha256;
    job->maxSize = MaxSize;
    job->owner = this;

    HttpSessionSettings settings;
    settings.agent = Agent;
    settings.network = Network;
    settings.lowSpeedTime = StallTimeout;
    job->session = HttpSession::Open(settings);

    job_ = job;
    errorText_.clear();
    (new THTTPDownloadThread(job))->Start();  // released by the main thread after its end
    if (WaitThread) MainThreadQueue::WaitUntil([job] { return job->owner == nullptr; });
}

void THTTPDownload::CancelDownload() {
    if (job_) job_->Abort();
}

int THTTPDownload::LiveWorkers() { return liveWorkers.load(); }

void THTTPDownload::FinishDownload() {
    const std::shared_ptr<DownloadJob> job = std::move(job_);
    job_.reset();
    job->owner = nullptr;
    errorText_ = job->error;
    // Idle before the event, so a handler may start again or destroy the component; nothing
    // here touches the component after the handler.
    if (job->succeeded) {
        if (TOnDoneFileEvent handler = OnDoneFile) handler(*this, job->fileName, job->totalSize);
    } else if (!job->aborted.load()) {
        if (TNotifyEvent handler = OnError) handler(*this);
    }
}

void THTTPDownload::RaiseProgress(std::int64_t totalSize, std::int64_t readed) {
    if (TOnProgressEvent handler = OnProgress) handler(*this, totalSize, readed);
}
