#include "tools/vqd_sim/linux/pty_serial_line.h"

#include "platform/linux/termios/termios_line_settings.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

void CloseIfOpen(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

} // namespace

std::unique_ptr<CPtySerialLine> CPtySerialLine::Open(std::string& error)
{
    const int nMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (nMaster < 0) {
        error = "cannot open a pseudo-terminal";
        return nullptr;
    }
    const char* pszSlave = nullptr;
    if (::grantpt(nMaster) != 0 || ::unlockpt(nMaster) != 0 ||
        (pszSlave = ::ptsname(nMaster)) == nullptr) {
        ::close(nMaster);
        error = "cannot unlock the pseudo-terminal's slave";
        return nullptr;
    }
    const std::string slavePath = pszSlave;
    const int nSlave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (nSlave < 0) {
        ::close(nMaster);
        error = "cannot open " + slavePath;
        return nullptr;
    }
    std::unique_ptr<CPtySerialLine> line(new CPtySerialLine(nMaster, nSlave, slavePath));

    // A serial port carries bytes as they are: no echo, no line editing, no translation, until
    // the program that opens it sets what it needs.
    termios tio{};
    if (::tcgetattr(nSlave, &tio) != 0) {
        error = "cannot read the settings of " + slavePath;
        return nullptr;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(nSlave, TCSANOW, &tio) != 0) {
        error = "cannot make " + slavePath + " raw";
        return nullptr;
    }
    // Watched only now, so the line's own opening is not reported.
    line->m_nOpens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (line->m_nOpens < 0 ||
        ::inotify_add_watch(line->m_nOpens, slavePath.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        error = "cannot watch " + slavePath;
        return nullptr;
    }
    const int nFlags = ::fcntl(nMaster, F_GETFL);
    if (nFlags < 0 || ::fcntl(nMaster, F_SETFL, nFlags | O_NONBLOCK) != 0) {
        error = "cannot make the pseudo-terminal non-blocking";
        return nullptr;
    }
    return line;
}

CPtySerialLine::~CPtySerialLine()
{
    CloseIfOpen(m_nSignals);
    CloseIfOpen(m_nOpens);
    CloseIfOpen(m_nSlave);
    CloseIfOpen(m_nMaster);
}

bool CPtySerialLine::StopOnSignals()
{
    sigset_t signals;
    ::sigemptyset(&signals);
    for (int nSignal : kStopSignals)
        ::sigaddset(&signals, nSignal);
    // Blocked, they wait for the signal descriptor instead of ending the process.
    if (::sigprocmask(SIG_BLOCK, &signals, nullptr) != 0)
        return false;
    const int fd = ::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0)
        return false;
    CloseIfOpen(m_nSignals);
    m_nSignals = fd;
    return true;
}

CPtySerialLine::EWait CPtySerialLine::Wait(int nWaitMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(nWaitMs);
    pollfd fds[3] = {{m_nOpens, POLLIN, 0}, {m_nMaster, POLLIN, 0}, {m_nSignals, POLLIN, 0}};
    const nfds_t nFds = m_nSignals >= 0 ? 3 : 2;
    // An opening that came in one batch with a closing, reported after it.
    if (m_bOpenPending) {
        m_bOpenPending = false;
        return EWait::Opened;
    }
    for (;;) {
        int nPollMs = -1;
        if (nWaitMs >= 0) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            nPollMs = left < 0 ? 0 : static_cast<int>(left);
        }
        const int n = ::poll(fds, nFds, nPollMs);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return EWait::Failed;
        if (n == 0)
            return EWait::TimedOut;
        if (nFds == 3 && (fds[2].revents & POLLIN))
            return EWait::Stopped;
        // An opening is queued before the program can write, so it is taken first: the bytes
        // of a query are never taken for those of the program that closed the port before.
        if (fds[0].revents & POLLIN)
            TakeOpenings();
        if (m_bClosePending) {
            m_bClosePending = false;
            return EWait::Closed;
        }
        if (m_bOpenPending) {
            m_bOpenPending = false;
            return EWait::Opened;
        }
        if (fds[1].revents & POLLIN)
            return EWait::Data;
        // The line's own slave stays open, so a hang-up or error here is the line failing.
        if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))
            return EWait::Failed;
    }
}

void CPtySerialLine::TakeOpenings()
{
    bool bOpened = false;
    bool bClosed = false;
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t n = ::read(m_nOpens, events, sizeof(events));
        if (n <= 0)
            break;
        for (ssize_t i = 0; i + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* pEvent = reinterpret_cast<const inotify_event*>(events + i);
            bOpened = bOpened || (pEvent->mask & IN_OPEN) != 0;
            bClosed = bClosed || (pEvent->mask & IN_CLOSE) != 0;
            i += static_cast<ssize_t>(sizeof(inotify_event) + pEvent->len);
        }
    }
    // A terminal's exclusive use (TIOCEXCL, which the termios port asks for) ends with its
    // last close; the line's own descriptor keeps the terminal open, so it ends it here when a
    // program lets go of the port, or no program but root could open it again.
    if (bClosed)
        ::ioctl(m_nSlave, TIOCNXCL);
    if (bOpened || bClosed)
        LeaveParityToSet();
    m_bClosePending = m_bClosePending || bClosed;
    m_bOpenPending = m_bOpenPending || bOpened;
}

void CPtySerialLine::LeaveParityToSet()
{
    // Linux drops the parity bit from a pseudo-terminal's settings, and the C library then
    // refuses (EINVAL) a request for parity that changes nothing else. A program that sets
    // even parity each time it opens the port (Wine's SetCommState does) would be refused
    // from its second time on; with the parity check of received bytes cleared between its
    // settings, its next request has something to change. The line has no parity to check.
    termios tio{};
    if (::tcgetattr(m_nSlave, &tio) == 0 && (tio.c_iflag & INPCK)) {
        tio.c_iflag &= ~INPCK;
        ::tcsetattr(m_nSlave, TCSANOW, &tio);
    }
}

int64_t CPtySerialLine::Receive(uint8_t* pData, size_t nBytes)
{
    for (;;) {
        const ssize_t n = ::read(m_nMaster, pData, nBytes);
        if (n > 0)
            LeaveParityToSet();
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return -1;
    }
}

bool CPtySerialLine::Send(const uint8_t* pData, size_t nBytes)
{
    size_t nDone = 0;
    while (nDone < nBytes) {
        const ssize_t n = ::write(m_nMaster, pData + nDone, nBytes - nDone);
        if (n > 0) {
            nDone += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The program is not reading; a reply is short, so this waits for little.
            pollfd pfd{m_nMaster, POLLOUT, 0};
            if (::poll(&pfd, 1, 1000) <= 0)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

void CPtySerialLine::DiscardSent()
{
    ::tcflush(m_nSlave, TCIFLUSH);
}

bool CPtySerialLine::LineSettings(SerialLineSettings* pSettings) const
{
    termios tio{};
    if (!pSettings || ::tcgetattr(m_nSlave, &tio) != 0)
        return false;
    LineSettingsFromTermios(tio, pSettings);
    return true;
}
