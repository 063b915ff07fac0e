/*
 * Keeps a transfer's membership in its session's list of live transfers and reads the proxy
 * credentials under the session's lock, for the backends that derive from it.
 */
#include "platform/HttpTransfer.h"

HttpTransfer::HttpTransfer(std::shared_ptr<HttpSession> session) : session_(std::move(session)) {}

HttpTransfer::~HttpTransfer() { LeaveSession(); }

void HttpTransfer::LeaveSession() {
    // joined_ makes a repeated call harmless: after a derived destructor has left, the base
    // destructor's call does nothing.
    if (joined_) session_->transfers_.Leave(*this);
    joined_ = false;
}

bool HttpTransfer::JoinSession() {
    joined_ = session_->transfers_.Join(*this);
    return joined_;
}

std::pair<std::string, std::string> HttpTransfer::ProxyCredentials() const {
    std::lock_guard lock(session_->credentialsMutex_);
    return {session_->proxyUser_, session_->proxyPassword_};
}

std::unique_ptr<HttpTransfer> SendHttpGet(std::unique_ptr<HttpTransfer> transfer,
                                          std::string& why) {
    if (transfer->Ready() && transfer->Send({}) == HttpOutcome::Ok) return transfer;
    why = transfer->Reason();
    return nullptr;
}
