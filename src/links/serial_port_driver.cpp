#include "links/serial_port_driver.h"

#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <system_error>
#include <unistd.h>

namespace kq::links {

SerialPortProblem::Kind problemKindOf(int error) {
    using Kind = SerialPortProblem::Kind;
    switch (error) {
    case 0:
        return Kind::None;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
        return Kind::Missing;
    case EBUSY:
    case EWOULDBLOCK:
        return Kind::Busy;
    case EACCES:
    case EPERM:
    case EROFS:
        return Kind::NotPermitted;
    case ENOTTY:
        return Kind::NotASerialPort;
    default:
        return Kind::Other;
    }
}

TSerialPortDriver::TSerialPortDriver(ComPortTable table)
    : m_table(std::move(table)), m_buffer(m_inBufSize), m_timer(std::make_unique<QTimer>()) {
    m_timer->setObjectName("COMM2.Timer");
    m_timer->setInterval(timerInterval());
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { TimerTick(); });
}

TSerialPortDriver::~TSerialPortDriver() {
    Disconnect();
}

int TSerialPortDriver::timerInterval() const {
    // A delay of 0 would poll without pause and take a whole core.
    return m_pollingDelay > 0 ? m_pollingDelay : 1;
}

bool TSerialPortDriver::pollingTimerActive() const {
    return m_timer->isActive();
}

bool TSerialPortDriver::Connect() {
    if (Connected())
        return true;
    m_problem = {};
    const std::string& path = devicePath();
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        m_problem = {problemKindOf(error), path, error};
        return false;
    }
    const auto refuse = [&](SerialPortProblem::Kind kind, int error) {
        ::close(fd);
        m_problem = {kind, path, error};
        return false;
    };
    termios tio{};
    if (!::isatty(fd) || ::tcgetattr(fd, &tio) != 0)
        return refuse(SerialPortProblem::Kind::NotASerialPort, ENOTTY);
    // Two readers of one line would each get half of the meter's bytes. The
    // lock keeps out programs that lock as we do; TIOCEXCL makes every later
    // open() of the line fail with EBUSY, whoever tries.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return refuse(SerialPortProblem::Kind::Busy, errno);
    ::ioctl(fd, TIOCEXCL);

    m_fd = fd;
    applyLineSettings();
    // A reader with room for a few ticks' worth rides out a late tick; beyond
    // that the kernel keeps the bytes, as it does for a tick that reads itself.
    constexpr std::size_t kHeldTicks = 4;
    try {
        m_reader = std::make_unique<SerialReadThread>(m_fd, kHeldTicks * m_buffer.size());
    } catch (const std::system_error& e) {
        closeLine();
        m_problem = {SerialPortProblem::Kind::Other, path, e.code().value()};
        return false;
    } catch (const std::bad_alloc&) {
        closeLine();
        m_problem = {SerialPortProblem::Kind::Other, path, ENOMEM};
        return false;
    }
    m_timer->start(timerInterval());
    return true;
}

void TSerialPortDriver::Disconnect() {
    if (!Connected())
        return;
    m_timer->stop();
    m_reader.reset(); // joined before the descriptor it reads is closed
    closeLine();
}

void TSerialPortDriver::closeLine() {
    ::ioctl(m_fd, TIOCNXCL);
    ::close(m_fd); // also drops the lock
    m_fd = -1;
}

void TSerialPortDriver::applyLineSettings() {
    if (!Connected())
        return;
    termios tio{};
    ::tcgetattr(m_fd, &tio);
    std::uint32_t customSpeed = 0;
    fillTermios(m_line, tio, customSpeed);
    // As with any serial port, a refused setting is not fatal: the port
    // stays open and the user sees whether frames arrive.
    ::tcsetattr(m_fd, TCSANOW, &tio);
    if (customSpeed)
        setCustomSpeed(m_fd, customSpeed);

    // Opening a tty raises DTR and RTS. A meter cable may draw its power from
    // DTR; RTS stays low unless the hardware handshake drives it.
    int dtr = TIOCM_DTR;
    ::ioctl(m_fd, m_enableDtr ? TIOCMBIS : TIOCMBIC, &dtr);
    if (m_line.hwHandshaking == hhNONE) {
        int rts = TIOCM_RTS;
        ::ioctl(m_fd, TIOCMBIC, &rts);
    }
    FlushBuffers(true, true);
    // The kernel's queues have a fixed size and it chooses its own XON/XOFF
    // thresholds: ComPortInBufSize only sizes the batch a tick hands on (and
    // the reader's store), and 2048 bytes every 50 ms is far beyond what a
    // meter sends.
}

void TSerialPortDriver::FlushBuffers(bool inBuffer, bool outBuffer) {
    if (!Connected() || (!inBuffer && !outBuffer))
        return;
    ::tcflush(m_fd, inBuffer && outBuffer ? TCIOFLUSH : inBuffer ? TCIFLUSH : TCOFLUSH);
    // After the kernel's queue: what the reader brings back from a read begun
    // before the flush is dropped as well.
    if (inBuffer && m_reader)
        m_reader->discard();
}

void TSerialPortDriver::TimerTick() {
    if (!Connected())
        return;
    const std::size_t n = m_reader->take(m_buffer.data(), m_buffer.size());
    if (n > 0) {
        if (OnReceiveData)
            OnReceiveData(*this, m_buffer.data(), n);
        return;
    }
    // The port is closed only once its last bytes have been handed on.
    if (const int error = m_reader->failure())
        lose(error);
}

std::size_t TSerialPortDriver::held() const {
    return m_reader ? m_reader->held() : 0;
}

void TSerialPortDriver::lose(int error) {
    const std::string path = devicePath();
    Disconnect();
    m_problem = {SerialPortProblem::Kind::Lost, path, error};
    if (OnConnectionLost)
        OnConnectionLost(*this);
}

void TSerialPortDriver::setComPort(TComPortNumber port) {
    if (!Connected() && port >= pnCOM1 && port <= pnCOM4)
        m_port = port;
}

void TSerialPortDriver::setComPortSpeed(TComPortBaudRate speed) {
    if (baudRateBps(speed) == 0)
        return; // not a speed of the list
    m_line.speed = speed;
    applyLineSettings();
}

void TSerialPortDriver::setComPortDataBits(TComPortDataBits bits) {
    m_line.dataBits = bits;
    applyLineSettings();
}

void TSerialPortDriver::setComPortStopBits(TComPortStopBits bits) {
    m_line.stopBits = bits;
    applyLineSettings();
}

void TSerialPortDriver::setComPortParity(TComPortParity parity) {
    m_line.parity = parity;
    applyLineSettings();
}

void TSerialPortDriver::setComPortHwHandshaking(TComPortHwHandshaking mode) {
    m_line.hwHandshaking = mode;
    applyLineSettings();
}

void TSerialPortDriver::setComPortSwHandshaking(TComPortSwHandshaking mode) {
    m_line.swHandshaking = mode;
    applyLineSettings();
}

void TSerialPortDriver::setComPortInBufSize(std::uint16_t size) {
    if (Connected())
        return;
    m_inBufSize = size;
    m_buffer.assign(size, 0);
    m_buffer.shrink_to_fit();
}

void TSerialPortDriver::setComPortPollingDelay(std::uint16_t ms) {
    if (!Connected()) {
        m_pollingDelay = ms;
        m_timer->setInterval(timerInterval());
        return;
    }
    m_timer->stop();
    m_pollingDelay = ms;
    m_timer->start(timerInterval());
}

} // namespace kq::links
