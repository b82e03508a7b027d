#include "files/sync_thread.h"

#include <cerrno>
#include <unistd.h>

namespace kq::files {

int SyncThread::systemSync(int fd, bool everything) {
    const int r = everything ? ::fsync(fd) : ::fdatasync(fd);
    // A pipe or a device has nothing to sync.
    return r != 0 && errno != EINVAL ? errno : 0;
}

SyncThread::SyncThread(SyncCall call) : m_call(std::move(call)), m_thread([this] { run(); }) {}

SyncThread::~SyncThread() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

std::uint64_t SyncThread::request(int fd, bool everything) {
    std::uint64_t ticket = 0;
    {
        const std::lock_guard lock(m_mutex);
        ticket = m_next++;
        m_queue.push_back({ticket, fd, everything});
    }
    m_wake.notify_one();
    return ticket;
}

std::vector<SyncThread::Done> SyncThread::takeDone() {
    const std::lock_guard lock(m_mutex);
    std::vector<Done> done;
    done.swap(m_done);
    return done;
}

std::vector<SyncThread::Done> SyncThread::waitAll() {
    std::unique_lock lock(m_mutex);
    m_finish.wait(lock, [this] { return m_queue.empty() && !m_busy; });
    std::vector<Done> done;
    done.swap(m_done);
    return done;
}

void SyncThread::dropPending() {
    std::unique_lock lock(m_mutex);
    m_queue.clear();
    m_finish.wait(lock, [this] { return !m_busy; });
}

void SyncThread::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_queue.empty())
            return; // stopping, with nothing left to sync
        const Request r = m_queue.front();
        m_queue.pop_front();
        m_busy = true;
        lock.unlock();
        const int err = m_call(r.fd, r.everything);
        lock.lock();
        m_busy = false;
        m_done.push_back({r.ticket, err});
        m_finish.notify_all();
    }
}

} // namespace kq::files
