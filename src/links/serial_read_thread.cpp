#include "links/serial_read_thread.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace kq::links {

SerialReadThread::SerialReadThread(int fd, std::size_t capacity)
    : m_fd(fd), m_store(std::max<std::size_t>(capacity, 1)) {
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    try {
        m_thread = std::thread([this] { run(); });
    } catch (...) {
        ::close(m_wakeFd);
        throw;
    }
}

SerialReadThread::~SerialReadThread() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    wake();
    m_thread.join();
    ::close(m_wakeFd);
}

void SerialReadThread::wake() {
    const std::uint64_t one = 1;
    // Only fails when the counter is near overflow, and then it wakes anyway.
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

std::size_t SerialReadThread::take(std::uint8_t* out, std::size_t size) {
    bool wasFull = false;
    std::size_t n = 0;
    {
        std::lock_guard lock(m_mutex);
        n = std::min(size, m_size);
        wasFull = m_size == m_store.size();
        const std::size_t first = std::min(n, m_store.size() - m_head);
        std::copy_n(m_store.begin() + static_cast<std::ptrdiff_t>(m_head), first, out);
        std::copy_n(m_store.begin(), n - first, out + first);
        m_head = (m_head + n) % m_store.size();
        m_size -= n;
    }
    // A reader with no room waits for the line no more, only for this.
    if (wasFull && n > 0)
        wake();
    return n;
}

void SerialReadThread::discard() {
    bool wasFull = false;
    {
        std::lock_guard lock(m_mutex);
        ++m_discards;
        wasFull = m_size == m_store.size();
        m_head = 0;
        m_size = 0;
    }
    if (wasFull)
        wake();
}

std::size_t SerialReadThread::held() const {
    std::lock_guard lock(m_mutex);
    return m_size;
}

int SerialReadThread::failure() const {
    std::lock_guard lock(m_mutex);
    return m_size == 0 ? m_failure : 0;
}

void SerialReadThread::fail(int error) {
    std::lock_guard lock(m_mutex);
    m_failure = error;
}

void SerialReadThread::run() {
    std::array<std::uint8_t, 4096> chunk{};
    for (;;) {
        bool room = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
            room = m_size < m_store.size();
        }
        // Without room the line is left alone (a hang-up would be reported
        // over and over), until the taker makes room or says stop.
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {room ? m_fd : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno != EINTR)
                ::poll(nullptr, 0, 10); // out of kernel memory: try again shortly
            continue;
        }
        if (fds[0].revents) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof count);
            continue; // to look at what the taker changed
        }
        const short line = fds[1].revents;
        if (!line)
            continue;
        if (!(line & POLLIN)) {
            // Hung up or failed with nothing left to read.
            fail(line & POLLNVAL ? EBADF : EIO);
            return;
        }
        std::size_t wanted = 0;
        std::uint64_t discards = 0;
        {
            std::lock_guard lock(m_mutex);
            wanted = std::min(chunk.size(), m_store.size() - m_size);
            discards = m_discards;
        }
        ssize_t n;
        do {
            n = ::read(m_fd, chunk.data(), wanted);
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            std::lock_guard lock(m_mutex);
            if (discards != m_discards)
                continue; // flushed while reading: they may be from before
            // Only this thread adds, so the room seen before the read is still there.
            const auto got = static_cast<std::size_t>(n);
            const std::size_t tail = (m_head + m_size) % m_store.size();
            const std::size_t first = std::min(got, m_store.size() - tail);
            std::copy_n(chunk.begin(), first, m_store.begin() + static_cast<std::ptrdiff_t>(tail));
            std::copy_n(chunk.begin() + static_cast<std::ptrdiff_t>(first), got - first,
                        m_store.begin());
            m_size += got;
            continue;
        }
        if (n < 0 && errno == EAGAIN)
            continue;
        // Readable yet no byte: end of file, the line has hung up. A failed
        // read (EIO, ENXIO when the adapter went) means the same; either would
        // repeat for ever.
        fail(n < 0 ? errno : EIO);
        return;
    }
}

} // namespace kq::links
