#include "platform/linux/termios_serial_device.h"

#include "platform/linux/termios/termios_line_settings.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds from now until a point in time, rounded up so a poll never wakes early.
int PollWaitMs(Clock::time_point until)
{
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > 1000000 ? 1000000 : static_cast<int>(ms);
}

Clock::time_point Deadline(uint32_t nMultiplierMs, uint32_t nConstantMs, uint32_t nBytes)
{
    uint64_t nMs = static_cast<uint64_t>(nMultiplierMs) * nBytes + nConstantMs;
    if (nMs == 0)
        nMs = kSerialUnsetLimitMs;
    return Clock::now() + std::chrono::milliseconds(nMs);
}

class CFileDescriptor {
public:
    explicit CFileDescriptor(int fd) : m_fd(fd) {}
    ~CFileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;

    int Get() const { return m_fd; }

private:
    int m_fd;
};

class CTermiosSerialDevice final : public ISerialDevice {
public:
    explicit CTermiosSerialDevice(int fd) : m_fd(fd) {}
    // Exclusive use ends with the port's last close; a terminal that someone else still holds
    // open (a pseudo-terminal's server) would otherwise stay barred to every later opener.
    // Only the opener that made it exclusive ends it.
    ~CTermiosSerialDevice() override
    {
        if (m_bExclusive)
            (void)::ioctl(m_fd.Get(), TIOCNXCL);
    }
    CTermiosSerialDevice(const CTermiosSerialDevice&) = delete;
    CTermiosSerialDevice& operator=(const CTermiosSerialDevice&) = delete;

    bool SetQueueSizes(uint32_t nInputBytes, uint32_t nOutputBytes) override
    {
        // The tty layer's buffers are fixed and larger than anything asked of them here.
        return nInputBytes > 0 && nOutputBytes > 0;
    }

    bool GetLineSettings(SerialLineSettings* pSettings) override
    {
        termios tio{};
        if (!pSettings || ::tcgetattr(m_fd.Get(), &tio) != 0)
            return false;
        SerialLineSettings s = m_shadow;
        LineSettingsFromTermios(tio, &s);
        s.rtsControl = RtsControlOf(tio, m_shadow.rtsControl);
        *pSettings = s;
        return true;
    }

    bool SetLineSettings(const SerialLineSettings& settings) override
    {
        termios tio{};
        if (::tcgetattr(m_fd.Get(), &tio) != 0 || !TermiosFromLineSettings(settings, &tio))
            return false;
        if (::tcsetattr(m_fd.Get(), TCSANOW, &tio) != 0)
            return false;

        SetModemLine(TIOCM_DTR, settings.dtrControl == ESerialDtrControl::Enable,
                     settings.dtrControl != ESerialDtrControl::Handshake);
        SetModemLine(TIOCM_RTS, settings.rtsControl == ESerialRtsControl::Enable,
                     settings.rtsControl == ESerialRtsControl::Enable ||
                         settings.rtsControl == ESerialRtsControl::Disable);
        m_shadow = settings;
        return true;
    }

    bool GetTimeouts(SerialTimeouts* pTimeouts) override
    {
        if (!pTimeouts)
            return false;
        *pTimeouts = m_timeouts;
        return true;
    }

    bool SetTimeouts(const SerialTimeouts& timeouts) override
    {
        m_timeouts = timeouts;
        return true;
    }

    bool Write(const uint8_t* pData, uint32_t nBytes, uint32_t* pnWritten) override
    {
        if (pnWritten)
            *pnWritten = 0;
        if (!pData && nBytes != 0)
            return false;
        const Clock::time_point deadline =
            Deadline(m_timeouts.nWriteTotalMultiplierMs, m_timeouts.nWriteTotalConstantMs, nBytes);
        uint32_t nDone = 0;
        while (nDone < nBytes) {
            const ssize_t n = ::write(m_fd.Get(), pData + nDone, nBytes - nDone);
            if (n > 0) {
                nDone += static_cast<uint32_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            const int nWait = PollWaitMs(deadline);
            if (nWait == 0)
                break; // the line did not take the rest in time
            short revents = 0;
            const int nPoll = WaitFor(POLLOUT, nWait, &revents);
            if (nPoll < 0)
                return false;
        }
        if (pnWritten)
            *pnWritten = nDone;
        return true;
    }

    bool Read(uint8_t* pData, uint32_t nBytes, uint32_t* pnRead) override
    {
        if (pnRead)
            *pnRead = 0;
        if (!pData && nBytes != 0)
            return false;
        const Clock::time_point deadline =
            Deadline(m_timeouts.nReadTotalMultiplierMs, m_timeouts.nReadTotalConstantMs, nBytes);
        uint32_t nDone = 0;
        Clock::time_point lastByte{};
        bool bHungUp = false;
        while (nDone < nBytes) {
            // With VMIN and VTIME at 0 the driver answers at once: 0 bytes when none are there.
            const ssize_t n = ::read(m_fd.Get(), pData + nDone, nBytes - nDone);
            if (n > 0) {
                nDone += static_cast<uint32_t>(n);
                lastByte = Clock::now();
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return false; // EIO and the like: the device is gone
            // The line hung up and what was left has been read.
            if (bHungUp)
                return false;

            Clock::time_point until = deadline;
            if (m_timeouts.nReadIntervalMs != 0 && nDone > 0)
                until = std::min(until,
                                 lastByte + std::chrono::milliseconds(m_timeouts.nReadIntervalMs));
            const int nWait = PollWaitMs(until);
            if (nWait == 0)
                break;
            short revents = 0;
            const int nPoll = WaitFor(POLLIN, nWait, &revents);
            if (nPoll < 0)
                return false;
            bHungUp = (revents & POLLHUP) != 0;
        }
        if (pnRead)
            *pnRead = nDone;
        return true;
    }

private:
    // What the port does with RTS now, so that a caller that keeps the RTS control it read
    // writes back what the port has, rather than dropping the line. Ports without modem
    // lines (pseudo-terminals) cannot tell; for them the last value written stands, unless it
    // was a handshake that the port no longer does.
    ESerialRtsControl RtsControlOf(const termios& tio, ESerialRtsControl lastWritten) const
    {
        if (tio.c_cflag & CRTSCTS)
            return ESerialRtsControl::Handshake;
        int nLines = 0;
        if (::ioctl(m_fd.Get(), TIOCMGET, &nLines) != 0)
            return lastWritten == ESerialRtsControl::Handshake ? ESerialRtsControl::Disable
                                                               : lastWritten;
        return (nLines & TIOCM_RTS) ? ESerialRtsControl::Enable : ESerialRtsControl::Disable;
    }

    // 1 ready, 0 timed out, -1 the port failed or hung up with nothing left to read.
    int WaitFor(short events, int nWaitMs, short* pRevents)
    {
        pollfd pfd{m_fd.Get(), events, 0};
        *pRevents = 0;
        for (;;) {
            const int n = ::poll(&pfd, 1, nWaitMs);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return -1;
            if (n == 0)
                return 0;
            if (pfd.revents & (POLLERR | POLLNVAL))
                return -1;
            if ((pfd.revents & POLLHUP) && !(pfd.revents & events))
                return -1;
            *pRevents = pfd.revents;
            return 1;
        }
    }

    void SetModemLine(int nLine, bool bHigh, bool bControlled)
    {
        if (!bControlled)
            return;
        // Ports without modem lines (pseudo-terminals) refuse this; the data path does not
        // depend on it, so neither does the result.
        (void)::ioctl(m_fd.Get(), bHigh ? TIOCMBIS : TIOCMBIC, &nLine);
    }

public:
    bool m_bExclusive = false; // this opener made the terminal exclusive

private:
    CFileDescriptor m_fd;
    SerialLineSettings m_shadow{};
    SerialTimeouts m_timeouts{};
};

} // namespace

CTermiosSerialDeviceOpener::CTermiosSerialDeviceOpener(std::string devicePrefix,
                                                       uint32_t nPortNumberOffset)
    : m_devicePrefix(std::move(devicePrefix)), m_nPortNumberOffset(nPortNumberOffset)
{}

std::string CTermiosSerialDeviceOpener::DevicePath(uint32_t nPortNumber) const
{
    if (nPortNumber < m_nPortNumberOffset)
        return {};
    return m_devicePrefix + std::to_string(nPortNumber - m_nPortNumberOffset);
}

std::unique_ptr<ISerialDevice> CTermiosSerialDeviceOpener::Open(uint32_t nPortNumber)
{
    const std::string path = DevicePath(nPortNumber);
    if (path.empty())
        return nullptr;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    auto device = std::make_unique<CTermiosSerialDevice>(fd);

    // Not shared: a second opener of the same port is turned away, as on Windows. The advisory
    // lock holds against other users of this code, TIOCEXCL against everyone but root.
    if (!::isatty(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return nullptr;
    device->m_bExclusive = ::ioctl(fd, TIOCEXCL) == 0;

    // Binary from the start, like a Windows COM port: no echo, no line editing, no translation.
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return nullptr;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        return nullptr;
    return device;
}
