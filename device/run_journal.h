#pragma once

// What the device objects of one run did, for the run's log line: the display they found and
// its versions, the USB link's speed class, and each stage of an update or check with its
// result and duration on the platform's clock. The worker writes stages while the UI thread
// may read, so every access takes the journal's lock.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct RunStageRecord {
    std::string strName;  // "image", "fx3", "display" or "check"
    uint32_t nResult = 0; // the stage's result code, 0 on success
    bool bOk = false;
    int64_t nDurationUs = 0;
};

struct RunDisplayRecord {
    std::string strName;              // "VQ Display(0)"
    uint32_t nDispFwVersion = 0;      // kDispFwVersionUnknown when it could not be read
    std::string strDispFwVersionText; // as the display sent it; empty when none came
    uint16_t wFX3FwVersion = 0;
};

class CRunJournal {
public:
    void SetDisplay(const RunDisplayRecord& display)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_display = display;
    }
    void SetUsbSpeedClass(int nSpeedClass)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nUsbSpeedClass = nSpeedClass;
    }
    void AddStage(const RunStageRecord& stage)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stages.push_back(stage);
    }

    std::optional<RunDisplayRecord> Display() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_display;
    }
    std::optional<int> UsbSpeedClass() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nUsbSpeedClass;
    }
    std::vector<RunStageRecord> Stages() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stages;
    }

private:
    mutable std::mutex m_mutex;
    std::optional<RunDisplayRecord> m_display;
    std::optional<int> m_nUsbSpeedClass;
    std::vector<RunStageRecord> m_stages;
};
