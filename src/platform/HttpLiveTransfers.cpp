/*
 * One mutex orders joins, leaves and the close, so a transfer is either refused by Join or in the
 * list that CloseAll wakes.
 */
#include "platform/HttpLiveTransfers.h"

bool HttpLiveTransfers::Join(WakeableTransfer& transfer) {
    std::lock_guard lock(mutex_);
    if (closed_.load()) return false;
    transfers_.push_back(&transfer);
    return true;
}

void HttpLiveTransfers::Leave(WakeableTransfer& transfer) {
    std::lock_guard lock(mutex_);
    std::erase(transfers_, &transfer);
}

void HttpLiveTransfers::CloseAll() {
    std::lock_guard lock(mutex_);
    closed_.store(true);
    for (WakeableTransfer* transfer : transfers_) transfer->Wake();
}
