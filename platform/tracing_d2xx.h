#pragma once

#include "platform/forwarding_d2xx.h"
#include "platform/trace_sink.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

// The D2XX operations of another implementation, each call recorded as one line after it
// returned: "write <hex>" with the bytes handed to the write, "read <n> <hex>" with the n
// bytes asked for and the bytes that came (lowercase hex, no separators), every other call by
// its role name and its arguments ("set-bit-mode 0x00 0x02", "queue-status 3"), and
// " status=<n>" added to the line of a call that failed. The record is the same whatever is
// behind it (the real library, the Linux backend, the simulated display), so a user's failed
// update can be set beside a simulated one line by line. How each call reads is
// CForwardingD2xx's; this class only writes the lines.
//
// It sits at the root of platform/ because it needs nothing but the boundary it wraps: the
// terminal program puts it over the hardware backend, the simulator over its own bridge.
class CTracingD2xx final : public CForwardingD2xx {
public:
    // Both must outlive this object.
    CTracingD2xx(ID2xx& inner, ITraceSink& sink) : CForwardingD2xx(inner), m_sink(sink) {}
    // The same over the two parts of the library where they are separate objects (a test's
    // doubles of each); all three must outlive this object.
    CTracingD2xx(ID2xxDeviceList& list, ID2xxChannel& channel, ITraceSink& sink)
        : CForwardingD2xx(list, channel), m_sink(sink)
    {}

private:
    // Each line is written once the call returned, as CCall describes it.
    D2xxStatus Around(const CCall& call) override;

    ITraceSink& m_sink;
};

// A trace written to a file as it happens, each line flushed, so that what led up to a hang or
// a crash is on disk.
class CTraceFile final : public ITraceSink {
public:
    // False when the file cannot be created (it is truncated when it exists).
    bool Open(const std::string& path);
    bool IsOpen() const { return m_file != nullptr; }
    // False once a line could not be written.
    bool Good() const { return m_bGood; }

    void Line(std::string line) override;

private:
    std::mutex m_mutex;
    std::unique_ptr<FILE, int (*)(FILE*)> m_file{nullptr, &std::fclose};
    bool m_bGood = true;
};
