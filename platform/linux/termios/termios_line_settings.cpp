/*
 * Converts COM port line settings to and from a terminal's termios attributes. The kBaudRates
 * table serves both directions: SpeedOf finds the speed_t constant for a rate on the write path,
 * and BaudOf finds the rate for a constant on the read path. LineSettingsFromTermios overwrites
 * only the fields termios can express. TermiosFromLineSettings checks the settings before it
 * changes pTio, starts from raw mode, and clears every flag it owns before setting the ones asked
 * for.
 */
#include "platform/linux/termios/termios_line_settings.h"

namespace {

struct BaudEntry {
    uint32_t nBaud;
    speed_t speed;
};

// Only these rates exist here: any other rate is refused when written, and a speed not listed
// reads back as 0.
constexpr BaudEntry kBaudRates[] = {
    {300, B300},         {600, B600},         {1200, B1200},       {2400, B2400},
    {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},
    {500000, B500000},   {576000, B576000},   {921600, B921600},   {1000000, B1000000},
    {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000},
    {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

bool SpeedOf(uint32_t nBaud, speed_t* pSpeed)
{
    for (const BaudEntry& entry : kBaudRates) {
        if (entry.nBaud == nBaud) {
            *pSpeed = entry.speed;
            return true;
        }
    }
    return false;
}

uint32_t BaudOf(speed_t speed)
{
    for (const BaudEntry& entry : kBaudRates) {
        if (entry.speed == speed)
            return entry.nBaud;
    }
    return 0;
}

} // namespace

void LineSettingsFromTermios(const termios& tio, SerialLineSettings* pSettings)
{
    SerialLineSettings& s = *pSettings;
    s.nBaudRate = BaudOf(::cfgetospeed(&tio));
    // CS8, and any size value not listed, come back as 8 data bits.
    switch (tio.c_cflag & CSIZE) {
    case CS5:
        s.nDataBits = 5;
        break;
    case CS6:
        s.nDataBits = 6;
        break;
    case CS7:
        s.nDataBits = 7;
        break;
    default:
        s.nDataBits = 8;
        break;
    }
    // With CMSPAR set the parity bit is fixed rather than computed, so PARODD then selects Mark
    // and its absence selects Space.
    if (!(tio.c_cflag & PARENB))
        s.parity = ESerialParity::None;
    else if (tio.c_cflag & CMSPAR)
        s.parity = (tio.c_cflag & PARODD) ? ESerialParity::Mark : ESerialParity::Space;
    else
        s.parity = (tio.c_cflag & PARODD) ? ESerialParity::Odd : ESerialParity::Even;
    s.stopBits = (tio.c_cflag & CSTOPB) ? ESerialStopBits::Two : ESerialStopBits::One;
    s.bParityCheck = (tio.c_iflag & INPCK) != 0;
    s.bOutxCtsFlow = (tio.c_cflag & CRTSCTS) != 0;
    s.bOutX = (tio.c_iflag & IXON) != 0;
    s.bInX = (tio.c_iflag & IXOFF) != 0;
    s.chXon = tio.c_cc[VSTART];
    s.chXoff = tio.c_cc[VSTOP];
}

bool TermiosFromLineSettings(const SerialLineSettings& settings, termios* pTio)
{
    // Linux has no DSR flow control; a port that cannot do what is asked refuses it.
    if (settings.bOutxDsrFlow || settings.bDsrSensitivity)
        return false;
    // The range check on nDataBits also guards the kSizes index below, which would otherwise read
    // outside the array.
    speed_t speed = 0;
    if (!SpeedOf(settings.nBaudRate, &speed) || settings.nDataBits < 5 || settings.nDataBits > 8 ||
        settings.stopBits == ESerialStopBits::OneAndHalf)
        return false;

    // Always raw: the port carries binary frames, nothing is translated or echoed.
    ::cfmakeraw(pTio);
    if (::cfsetispeed(pTio, speed) != 0 || ::cfsetospeed(pTio, speed) != 0)
        return false;

    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // Every bit this function owns is cleared first, so nothing from the old attributes survives.
    // For example, a PARODD left over from odd parity would otherwise turn a request for Even into
    // Odd.
    pTio->c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    // The index is nDataBits - 5, so 7 data bits pick kSizes[2], CS7. CLOCAL makes the port ignore
    // the modem status lines, and CREAD turns the receiver on.
    pTio->c_cflag |= kSizes[settings.nDataBits - 5] | CLOCAL | CREAD;
    switch (settings.parity) {
    case ESerialParity::None:
        break;
    case ESerialParity::Odd:
        pTio->c_cflag |= PARENB | PARODD;
        break;
    case ESerialParity::Even:
        pTio->c_cflag |= PARENB;
        break;
    case ESerialParity::Mark:
        pTio->c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case ESerialParity::Space:
        pTio->c_cflag |= PARENB | CMSPAR;
        break;
    }
    if (settings.stopBits == ESerialStopBits::Two)
        pTio->c_cflag |= CSTOPB;
    // Both CTS output flow and the RTS handshake map to the single CRTSCTS flag, so asking for
    // either one enables both.
    if (settings.bOutxCtsFlow || settings.rtsControl == ESerialRtsControl::Handshake)
        pTio->c_cflag |= CRTSCTS;

    pTio->c_iflag &= ~(INPCK | IGNPAR | PARMRK | IXON | IXOFF | IXANY);
    if (settings.bParityCheck)
        pTio->c_iflag |= INPCK;
    if (settings.bOutX)
        pTio->c_iflag |= IXON;
    if (settings.bInX)
        pTio->c_iflag |= IXOFF;
    // A zero character leaves the terminal's current XON or XOFF character in place.
    if (settings.chXon != 0)
        pTio->c_cc[VSTART] = settings.chXon;
    if (settings.chXoff != 0)
        pTio->c_cc[VSTOP] = settings.chXoff;
    // Reads never block in the driver; the time-outs are kept with poll.
    pTio->c_cc[VMIN] = 0;
    pTio->c_cc[VTIME] = 0;
    return true;
}
