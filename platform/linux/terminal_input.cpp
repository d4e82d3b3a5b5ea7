#include "platform/linux/terminal_input.h"

#include <csignal>
#include <cstring>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// Set by the signal handler, taken by the reader: a stop request reaches the dialog as a close,
// which it refuses while an update runs, instead of killing the program mid-write.
volatile std::sig_atomic_t g_nStopSignal = 0;

extern "C" void OnStopSignal(int /*nSignal*/)
{
    g_nStopSignal = 1;
}

constexpr int kPollMilliseconds = 100;

} // namespace

struct CTerminalInput::CSavedState {
    bool bTermios = false;
    termios saved{};
    struct sigaction oldInt {};
    struct sigaction oldTerm {};
};

bool StdinIsTerminal()
{
    return isatty(STDIN_FILENO) == 1;
}
bool StdoutIsTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

void IgnoreBrokenPipe()
{
    std::signal(SIGPIPE, SIG_IGN);
}

CTerminalInput::CTerminalInput(ITerminalKeySink& host, ETerminalInput mode)
    : m_host(host), m_mode(mode), m_pSaved(std::make_unique<CSavedState>())
{
    if (m_mode == ETerminalInput::kNone)
        return;
    g_nStopSignal = 0;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &m_pSaved->oldInt);
    sigaction(SIGTERM, &action, &m_pSaved->oldTerm);

    if (m_mode == ETerminalInput::kKeys && tcgetattr(STDIN_FILENO, &m_pSaved->saved) == 0) {
        termios raw = m_pSaved->saved;
        // Keys one at a time, no echo; Ctrl-C arrives as a key so it can be refused.
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0)
            m_pSaved->bTermios = true;
    }
    m_thread = std::thread([this] { ReadLoop(); });
}

CTerminalInput::~CTerminalInput()
{
    m_bStop = true;
    if (m_mode == ETerminalInput::kNone)
        return;
    if (m_thread.joinable())
        m_thread.join();
    if (m_pSaved->bTermios)
        tcsetattr(STDIN_FILENO, TCSANOW, &m_pSaved->saved);
    sigaction(SIGINT, &m_pSaved->oldInt, nullptr);
    sigaction(SIGTERM, &m_pSaved->oldTerm, nullptr);
}

void CTerminalInput::ReadLoop()
{
    bool bReading = m_mode != ETerminalInput::kSignalsOnly;
    std::string strLine;
    while (!m_bStop) {
        if (g_nStopSignal != 0) {
            g_nStopSignal = 0;
            m_host.PostKey(kKeyInterrupt);
        }
        if (!bReading) {
            poll(nullptr, 0, kPollMilliseconds);
            continue;
        }
        pollfd pfd{STDIN_FILENO, POLLIN, 0};
        const int nReady = poll(&pfd, 1, kPollMilliseconds);
        if (nReady <= 0)
            continue;
        char buffer[64];
        const ssize_t nRead = read(STDIN_FILENO, buffer, sizeof buffer);
        if (nRead <= 0) {
            if (m_mode == ETerminalInput::kLines && !strLine.empty())
                m_host.PostKey(static_cast<unsigned char>(strLine[0]));
            m_host.PostKey(kKeyEndOfInput);
            bReading = false;
            continue;
        }
        if (m_mode == ETerminalInput::kKeys) {
            // An escape sequence (arrow and function keys) arrives in one read; only a lone
            // escape is the Esc key.
            if (buffer[0] == 0x1B && nRead > 1)
                continue;
            for (ssize_t k = 0; k < nRead; ++k) {
                const auto c = static_cast<unsigned char>(buffer[k]);
                if (c == '\r' || c == '\n')
                    m_host.PostKey(kKeyEnter);
                else if (c == 0x04) // Ctrl-D
                    m_host.PostKey(kKeyInterrupt);
                else
                    m_host.PostKey(c);
            }
            continue;
        }
        for (ssize_t k = 0; k < nRead; ++k) {
            const char c = buffer[k];
            if (c != '\n') {
                strLine += c;
                continue;
            }
            if (!strLine.empty() && strLine.back() == '\r')
                strLine.pop_back();
            m_host.PostKey(strLine.empty() ? kKeyEnter : static_cast<unsigned char>(strLine[0]));
            strLine.clear();
        }
    }
}
