#pragma once

#include "platform/serial_device.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The far end of a COM port for a program that opens a serial device by its file name: a
// pseudo-terminal whose slave is the port the program opens and whose master is the device on
// the line. The line holds a descriptor of its own slave open for its whole life, so a program
// may close the port and open it again (Wine opens it for every query) without the master
// seeing a hang-up, and the terminal's settings stay as the last program set them (but for the
// parity check of received bytes: see LeaveParityToSet). Every closing and opening of the
// slave by a program is reported, so that the device can start afresh with the next program as
// a COM port does.
class CPtySerialLine {
public:
    // Opens a pseudo-terminal with its slave raw; null with the reason in error.
    static std::unique_ptr<CPtySerialLine> Open(std::string& error);
    ~CPtySerialLine();
    CPtySerialLine(const CPtySerialLine&) = delete;
    CPtySerialLine& operator=(const CPtySerialLine&) = delete;

    // The slave's file name, such as /dev/pts/7.
    const std::string& SlavePath() const { return m_slavePath; }

    enum class EWait { Closed, Opened, Data, TimedOut, Stopped, Failed };
    // Waits until a program has closed the port or opened it (reported before anything it
    // wrote after that), the program on the port has written something, nWaitMs have passed
    // (never, when negative), or (with StopOnSignals) SIGTERM, SIGINT or SIGHUP has come.
    EWait Wait(int nWaitMs);
    // What the program has written so far, at most nBytes, without waiting; -1 on failure.
    int64_t Receive(uint8_t* pData, size_t nBytes);
    // Puts bytes on the line to the program; false when the line failed.
    bool Send(const uint8_t* pData, size_t nBytes);
    // Drops what was sent to the port and not yet read there.
    void DiscardSent();
    // The line settings that the program has given its port (speed, character size, parity,
    // stop bits, flow control).
    bool LineSettings(SerialLineSettings* pSettings) const;

    // From now on SIGTERM, SIGINT and SIGHUP end a Wait with Stopped instead of ending the
    // process; false when they cannot be caught.
    bool StopOnSignals();

private:
    CPtySerialLine(int nMaster, int nSlave, std::string slavePath)
        : m_nMaster(nMaster), m_nSlave(nSlave), m_slavePath(std::move(slavePath))
    {}

    // Reads the watch's events into m_bClosePending and m_bOpenPending.
    void TakeOpenings();
    // Clears the parity check of the slave's input, which the program's next settings set.
    void LeaveParityToSet();

    int m_nMaster;
    int m_nSlave;
    int m_nOpens = -1; // inotify, watching the slave's openings
    int m_nSignals = -1;
    bool m_bClosePending = false;
    bool m_bOpenPending = false;
    std::string m_slavePath;
};
