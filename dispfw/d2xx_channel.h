#pragma once

#include "platform/d2xx.h"

#include <utility>

// An open D2XX channel together with the duty to close it: closed when its owner goes, on every
// path. Whoever closes the handle by other means (the display writer closes the channel once
// its link has come up) says so with Forget, so the handle is never closed twice.
class CD2xxChannel {
public:
    CD2xxChannel() = default;
    CD2xxChannel(ID2xxChannel& d2xx, D2xxHandle hFtdi) : m_pD2xx(&d2xx), m_hFtdi(hFtdi) {}
    ~CD2xxChannel() { Close(); }

    CD2xxChannel(CD2xxChannel&& other) noexcept
        : m_pD2xx(other.m_pD2xx), m_hFtdi(std::exchange(other.m_hFtdi, nullptr))
    {}
    CD2xxChannel& operator=(CD2xxChannel&& other) noexcept
    {
        if (this != &other) {
            Close();
            m_pD2xx = other.m_pD2xx;
            m_hFtdi = std::exchange(other.m_hFtdi, nullptr);
        }
        return *this;
    }
    CD2xxChannel(const CD2xxChannel&) = delete;
    CD2xxChannel& operator=(const CD2xxChannel&) = delete;

    // The open handle, or null when there is none (any more).
    D2xxHandle Get() const { return m_hFtdi; }

    // Closes the handle now, if it is still held.
    void Close()
    {
        if (m_hFtdi != nullptr && m_pD2xx != nullptr)
            m_pD2xx->Close(std::exchange(m_hFtdi, nullptr));
    }

    // The handle was closed elsewhere: it is no longer this object's to close.
    void Forget() { m_hFtdi = nullptr; }

private:
    ID2xxChannel* m_pD2xx = nullptr;
    D2xxHandle m_hFtdi = nullptr;
};
