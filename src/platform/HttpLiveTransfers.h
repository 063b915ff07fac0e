// HttpLiveTransfers: the transfers under way on one HTTP session, and whether the session has
// been closed. Closing turns away every transfer that comes later and wakes every one that is
// waiting, so that it sees the close at once.
//
// Threads: any thread may close; each transfer joins and leaves from its own thread.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

// A transfer as the session's close sees it: a wait that can be cut short.
class WakeableTransfer {
  public:
    // Makes a pending wait return, so that it sees the session closed. Called under the
    // registry's lock: it must not join or leave.
    virtual void Wake() = 0;

  protected:
    ~WakeableTransfer() = default;
};

class HttpLiveTransfers {
  public:
    // Adds `transfer` to those a close wakes; false, adding nothing, once closed.
    bool Join(WakeableTransfer& transfer);
    // Takes it out again. Once this returns no close is waking it, so its parts may go.
    void Leave(WakeableTransfer& transfer);
    // From now on Join fails; wakes every transfer still joined. More than once is harmless.
    void CloseAll();
    bool IsClosed() const { return closed_.load(); }

  private:
    std::atomic<bool> closed_{false};
    std::mutex mutex_;  // guards transfers_, and orders joins against the close
    std::vector<WakeableTransfer*> transfers_;
};
