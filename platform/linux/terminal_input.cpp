#include "platform/linux/terminal_input.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Set by the signal handler, taken by the reader: a stop request reaches the dialog as a close,
// which it refuses while an update runs, instead of killing the program mid-write. The handler
// runs on whichever thread the signal lands on, so the flags are atomics, which are safe in a
// handler when they are lock-free.
std::atomic<int> g_nStopSignal{0};
// The terminal went away: nothing more will be typed.
std::atomic<int> g_nHangUp{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int nSignal)
{
    if (nSignal == SIGHUP)
        g_nHangUp.store(1);
    else
        g_nStopSignal.store(1);
}

constexpr int kPollMilliseconds = 100;

// The signals whose default action ends the process and that can be caught, but for the
// ones the program raises itself on a fault of its own (those must still end it), and
// SIGPIPE, which IgnoreBrokenPipe has taken care of.
std::vector<int> HeldOffSignals()
{
    std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGALRM, SIGUSR1,
                                SIGUSR2, SIGVTALRM, SIGPROF, SIGIO,   SIGXCPU, SIGXFSZ};
#ifdef SIGPWR
    signals.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
    for (int nSignal = SIGRTMIN; nSignal <= SIGRTMAX; ++nSignal)
        signals.push_back(nSignal);
    return signals;
}

} // namespace

struct CTerminalInput::CSavedState {
    bool bTermios = false;
    termios saved{};
    std::vector<std::pair<int, struct sigaction>> oldActions;
    bool bMaskSaved = false;
    sigset_t oldMask{};
};

void OpenStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open takes the lowest free descriptor, which is this one.
        const int nOpened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (nOpened != fd && nOpened >= 0) {
            dup2(nOpened, fd);
            close(nOpened);
        }
    }
}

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
    g_nStopSignal.store(0);
    g_nHangUp.store(0);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // A read of the input thread that a signal interrupts is simply made again.
    action.sa_flags = SA_RESTART;
    for (const int nSignal : HeldOffSignals()) {
        struct sigaction old {};
        if (sigaction(nSignal, &action, &old) == 0)
            m_pSaved->oldActions.emplace_back(nSignal, old);
    }

    if (m_mode == ETerminalInput::kKeys && tcgetattr(STDIN_FILENO, &m_pSaved->saved) == 0) {
        termios raw = m_pSaved->saved;
        // Keys one at a time, no echo; Ctrl-C arrives as a key so it can be refused. Every
        // other control key is just a key too: without ISIG Ctrl-Z and Ctrl-\ stop or kill
        // nothing; without IXON Ctrl-S does not stop the terminal's output, which would leave
        // the UI thread blocked in a write of the progress and the update waiting on it until
        // a Ctrl-Q; without IXOFF the terminal sends no stop of its own; without IEXTEN no
        // Ctrl-V takes the next key and no Ctrl-O throws the output away.
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
        raw.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0)
            m_pSaved->bTermios = true;
    }
    // The signals are taken by the input thread alone: this thread, and every thread it starts
    // from now on, leaves them to it. The input thread looks at their flags every poll, so a
    // signal is never left waiting on a thread that sleeps until something else wakes it.
    sigset_t held;
    sigemptyset(&held);
    for (const auto& [nSignal, old] : m_pSaved->oldActions)
        sigaddset(&held, nSignal);
    m_pSaved->bMaskSaved = pthread_sigmask(SIG_BLOCK, &held, &m_pSaved->oldMask) == 0;
    m_thread = std::thread([this, held] {
        pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
        ReadLoop();
    });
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
    // A signal that came after the input thread ended is still the handler's (it only sets a
    // flag) when this thread takes it on unblocking; only then are the old actions back.
    if (m_pSaved->bMaskSaved)
        pthread_sigmask(SIG_SETMASK, &m_pSaved->oldMask, nullptr);
    for (const auto& [nSignal, old] : m_pSaved->oldActions)
        sigaction(nSignal, &old, nullptr);
}

void CTerminalInput::ReadLoop()
{
    bool bReading = m_mode != ETerminalInput::kSignalsOnly;
    CLineKeys lines;
    while (!m_bStop) {
        if (g_nStopSignal.exchange(0) != 0)
            m_host.PostKey(kKeyInterrupt);
        if (g_nHangUp.exchange(0) != 0) {
            // Without a terminal the program carries on: an open box takes its default, and
            // the dialog hears that no key will come.
            if (bReading) {
                m_host.PostKey(kKeyEndOfInput);
                bReading = false;
            }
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
        if (nRead < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (nRead <= 0) {
            if (m_mode == ETerminalInput::kLines)
                lines.Finish(m_host);
            m_host.PostKey(kKeyEndOfInput);
            bReading = false;
            continue;
        }
        if (m_mode == ETerminalInput::kKeys) {
            // An escape sequence (arrow and function keys) arrives in one read; only a lone
            // escape is the Esc key.
            if (buffer[0] == 0x1B && nRead > 1)
                continue;
            std::vector<int> keys;
            for (ssize_t k = 0; k < nRead; ++k) {
                const auto c = static_cast<unsigned char>(buffer[k]);
                if (c == '\r' || c == '\n')
                    keys.push_back(kKeyEnter);
                else if (c == 0x04) // Ctrl-D
                    keys.push_back(kKeyInterrupt);
                else
                    keys.push_back(c);
            }
            m_host.PostKeys(keys);
            continue;
        }
        lines.Feed(buffer, static_cast<size_t>(nRead), m_host);
    }
}

void CLineKeys::Feed(const char* pData, size_t nSize, ITerminalKeySink& host)
{
    std::vector<int> keys;
    for (size_t k = 0; k < nSize; ++k) {
        const char c = pData[k];
        if (c != '\n') {
            if (m_nChars == 0)
                m_cFirst = c;
            if (m_nChars < 2)
                ++m_nChars;
            continue;
        }
        // An empty line, or one that is only the carriage return of a "\r\n", is Enter.
        const bool bEmpty = m_nChars == 0 || (m_nChars == 1 && m_cFirst == '\r');
        keys.push_back(bEmpty ? kKeyEnter : static_cast<unsigned char>(m_cFirst));
        m_nChars = 0;
    }
    if (!keys.empty())
        host.PostKeys(keys);
}

void CLineKeys::Finish(ITerminalKeySink& host)
{
    if (m_nChars > 0)
        host.PostKey(static_cast<unsigned char>(m_cFirst));
    m_nChars = 0;
}
