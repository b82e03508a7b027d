#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kq::files {

// Puts files on disk on a thread of its own, so that whoever writes them does
// not wait while a busy disk takes tens of milliseconds to sync. Every request
// is one sync of its own, done in the order asked: two requests are never
// folded into one, so how many syncs a run makes, and in which order, depends
// on what it asked for and not on how fast the disk answered.
class SyncThread {
public:
    // Syncs a descriptor (its data, or everything: a folder's names); the
    // system's error number, or 0.
    using SyncCall = std::function<int(int fd, bool everything)>;
    static int systemSync(int fd, bool everything);

    explicit SyncThread(SyncCall call = systemSync);
    // Finishes every request first.
    ~SyncThread();
    SyncThread(const SyncThread&) = delete;
    SyncThread& operator=(const SyncThread&) = delete;

    // Queues a sync of `fd`, which must stay open until the request is done
    // (see waitAll() and dropPending()). Requests are numbered from 1 on.
    std::uint64_t request(int fd, bool everything = false);

    struct Done {
        std::uint64_t ticket;
        int error; // 0: on disk
    };
    // The requests done since the last call, in order; never waits.
    std::vector<Done> takeDone();
    // Waits until every request so far is done, then takeDone().
    std::vector<Done> waitAll();
    // Requests not yet started are dropped, never synced (nor reported done);
    // one under way is waited for. Their descriptors may be closed then.
    void dropPending();

private:
    struct Request {
        std::uint64_t ticket;
        int fd;
        bool everything;
    };
    void run();

    SyncCall m_call;
    std::mutex m_mutex;
    std::condition_variable m_wake;   // a request came, or the end
    std::condition_variable m_finish; // a request was done
    std::deque<Request> m_queue;
    std::vector<Done> m_done;
    std::uint64_t m_next = 1;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread; // last: it starts once the fields above are made
};

} // namespace kq::files
