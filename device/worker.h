#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

struct CWorkerRun;

// Gives an object one background thread: the object overrides Run, and Start runs it on a new
// thread. The owner (the object's creator) calls Start, Wait, Terminate and the destructor,
// always from one thread.
//
// Terminate is a cooperative stop, not a kill. A run holds its owner's gate whenever it runs,
// except inside a CPause: the one place where it waits for something that may hang on the
// owner's thread (a progress report that the UI thread must handle) or for long. Terminate
// asks the run to stop (its stop token fires), takes the gate, which it gets once the run is
// paused or finished, marks the run abandoned and forgets the thread. The token is also the
// run's CurrentRunStopToken (core/run_stop.h): every device call and sleep below checks it and
// fails at once, so a stopped run reaches its next pause or its end within the call it was
// making, and Terminate waits no longer than that. A paused run that wakes
// up finds itself abandoned and parks for good instead of going back to its work, so after
// Terminate has returned the run touches nothing that its owner may free. Any wait inside Run
// that the owner's thread must end, or that may take long, belongs in a CPause; a wait that
// is not paused only makes Terminate wait for it. While paused the run may use only what it
// holds itself (its locals, shared objects it keeps a reference to, objects that outlive the
// owner such as the platform bundle): the owner may be freed during the pause.
class CWorker {
public:
    CWorker();
    // As Wait. A derived class whose Run uses its members should Wait in its own destructor:
    // they are gone by the time this one runs.
    virtual ~CWorker();
    CWorker(const CWorker&) = delete;
    CWorker& operator=(const CWorker&) = delete;

    // Waits for a previous run (through the virtual Wait), then starts Run on a new thread.
    // Non-zero when the thread was created (it runs at the platform's normal priority).
    int Start();

    // If a thread is known: waits for it without time limit, then forgets it.
    virtual void Wait();

    // If a thread is known: stops its run at its next pause (or lets it end) without waiting
    // for the rest of it, and forgets it. The run's result is never delivered. Later Wait,
    // Start and the destructor do not wait for the abandoned run.
    void Terminate();

    // Exit code of the known thread once it has finished (Run's result); empty when no thread
    // is known or it is still running.
    std::optional<uint32_t> GetExitCode() const;

    // Opens the owner's gate for a wait inside Run (see above). When the run was abandoned
    // meanwhile, the destructor does not return: the thread parks until the process ends.
    // Outside a worker thread it does nothing.
    class CPause {
    public:
        CPause();
        ~CPause();
        CPause(const CPause&) = delete;
        CPause& operator=(const CPause&) = delete;

    private:
        CWorkerRun* m_pRun;
    };

    // The calling run's stop token: fires when its owner terminates it. A token that never
    // fires outside a worker thread. Waits inside a CPause should end when it fires.
    static std::stop_token StopToken();
    static bool StopRequested() { return StopToken().stop_requested(); }

    // How many abandoned runs of this process have parked; lets a caller see that a run has
    // really left its work.
    static uint64_t ParkedRunCount();

protected:
    // The thread's work; its result becomes the thread's exit code.
    virtual uint32_t Run() = 0;

    std::thread m_hThread; // joinable while a thread is known
    int32_t m_nPriority = 0;

private:
    static void ThreadEntry(CWorker* pWorker, std::shared_ptr<CWorkerRun> pRun);

    std::shared_ptr<CWorkerRun> m_pRun; // shared with the thread of m_hThread
};
