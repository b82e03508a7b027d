#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace kq::links {

// Reads one open serial line on a thread of its own into a bounded store that
// the driver's polling tick empties, so that the window's thread never enters
// read() on the line: on a pseudo-terminal at least, even a non-blocking read
// waits for the kernel's buffer worker, which on a busy machine may get no
// core for seconds.
//
// A full store is not read into: the bytes wait in the kernel, as they did
// when the tick read the line itself. The thread sleeps in poll() on the line
// and on a wake-up descriptor (stop, or room made in a full store), so a quiet
// line costs no wake-ups.
class SerialReadThread {
public:
    // Reads `fd` (which stays the caller's, open until this is destroyed),
    // holding at most `capacity` bytes (at least 1) that nobody has taken.
    // Throws std::system_error when no thread or wake-up descriptor can be had.
    SerialReadThread(int fd, std::size_t capacity);
    // Stops after the read in progress.
    ~SerialReadThread();
    SerialReadThread(const SerialReadThread&) = delete;
    SerialReadThread& operator=(const SerialReadThread&) = delete;

    // Moves up to `size` held bytes, oldest first, to `out`; returns how many.
    std::size_t take(std::uint8_t* out, std::size_t size);
    // Drops what is held and what a read in progress brings back. Called
    // after the kernel's queue has been flushed: a read begun before that may
    // hold bytes from before the flush.
    void discard();
    std::size_t held() const;
    // The errno of the failure that ended reading (the line hung up or went
    // away), once every byte read before it has been taken; 0 until then.
    int failure() const;

private:
    void run();
    void wake();
    void fail(int error);

    const int m_fd;
    int m_wakeFd = -1;
    mutable std::mutex m_mutex;
    std::vector<std::uint8_t> m_store; // a ring: m_size bytes from m_head on
    std::size_t m_head = 0;
    std::size_t m_size = 0;
    // Counts the discards, so that a read that was under way then is dropped.
    std::uint64_t m_discards = 0;
    int m_failure = 0;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace kq::links
