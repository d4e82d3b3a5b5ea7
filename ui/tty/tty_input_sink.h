#pragma once

// The one way back from the terminal's UI host to the dialog it runs: the host's loop calls
// the dialog's front-end through this, so the host knows no view and the view holds the host.

#include <cstdint>

// What the loop hands to the dialog's front-end: keys while no box waits, device changes,
// and a moment with nothing queued, in which it shows what changed. OnIdle returns true when it
// acted on the dialog, so that the loop looks at the queue again before it sleeps.
class ITtyInputSink {
public:
    virtual void OnKey(int nKey) = 0;
    virtual void OnDeviceChange() = 0;
    virtual bool OnIdle() = 0;
    // A timer set with the host's SetTimer has run out.
    virtual void OnTimer(uint32_t /*nIDEvent*/) {}

protected:
    ~ITtyInputSink() = default;
};
