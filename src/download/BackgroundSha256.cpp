#include "download/BackgroundSha256.h"

BackgroundSha256::BackgroundSha256(bool enabled, std::size_t pieceSize)
    : enabled_(enabled), pieceSize_(pieceSize), buffers_((enabled ? kBuffers : 1) * pieceSize) {
    if (enabled_) thread_ = std::thread([this] { Run(); });
}

BackgroundSha256::~BackgroundSha256() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

char* BackgroundSha256::Piece() {
    if (!enabled_) return buffers_.data();
    std::unique_lock lock(mutex_);
    // The buffer of piece `handed_` is free once the piece kBuffers before it is hashed.
    changed_.wait(lock, [this] { return handed_ - hashed_ < kBuffers; });
    return buffers_.data() + (handed_ % kBuffers) * pieceSize_;
}

void BackgroundSha256::Hash(std::size_t size) {
    if (!enabled_) return;
    {
        std::lock_guard lock(mutex_);
        sizes_[handed_ % kBuffers] = size;
        ++handed_;
    }
    changed_.notify_all();
}

void BackgroundSha256::Restart() {
    if (!enabled_) return;
    std::unique_lock lock(mutex_);
    Drain(lock);
    hash_ = Sha256();
    failed_ = false;
}

std::string BackgroundSha256::FinishHex() {
    if (!enabled_) return {};
    std::unique_lock lock(mutex_);
    Drain(lock);
    if (failed_) return {};
    return hash_.FinishHex();
}

void BackgroundSha256::Drain(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return hashed_ == handed_; });
}

void BackgroundSha256::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || hashed_ < handed_; });
        if (stopping_) return;  // the download is over; what is left is not wanted
        const std::size_t slot = hashed_ % kBuffers;
        lock.unlock();
        // The piece's buffer is not handed out again before hashed_ moves past it.
        try {
            hash_.Update(buffers_.data() + slot * pieceSize_, sizes_[slot]);
        } catch (...) {
            failed_ = true;  // read once the pieces are drained; no hash then
        }
        lock.lock();
        ++hashed_;
        changed_.notify_all();
    }
}
