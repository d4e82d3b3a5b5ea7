/*
 * Checks two test doubles of the D2XX interface: a forwarding decorator with nothing behind it,
 * whose Around hook sees every call, and an unused double whose every operation not overridden
 * fails the running test. The first must refuse each call with kD2xxNotSupported yet still
 * describe it; the second must name the operation the code under test reached.
 */
#include "platform/forwarding_d2xx.h"
#include "tests/support/unused_d2xx.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A decorator with nothing behind it that lets every call through and notes what passed.
class CEmptyForwarding final : public CForwardingD2xx {
public:
    std::vector<std::string> names;
    std::vector<std::string> descriptions;

private:
    // Runs the call first so the description can include what the call produced, then records the
    // name and that description and passes the status on unchanged.
    D2xxStatus Around(const CCall& call) override
    {
        const D2xxStatus status = call();
        names.emplace_back(call.Name());
        descriptions.push_back(call.Describe(status));
        return status;
    }
};

TEST(ForwardingD2xxTest, CallsThroughABaseWithNothingBehindItAreRefusedNotFollowed)
{
    CEmptyForwarding empty;
    uint32_t n = 99;
    uint32_t dwFlags = 0;
    uint32_t dwType = 0;
    uint32_t dwId = 0;
    uint32_t dwLocId = 0;
    char serial[kD2xxDetailSerialSize] = {};
    char description[kD2xxDetailDescriptionSize] = {};
    D2xxHandle h = nullptr;
    const uint8_t bytes[] = {0x87};
    uint8_t in[4] = {};

    // Read below gets a null count pointer and still reports kD2xxNotSupported rather than another
    // error.
    EXPECT_EQ(empty.ListDevicesCount(&n, kD2xxListNumberOnly), kD2xxNotSupported);
    EXPECT_EQ(
        empty.GetDeviceInfoDetail(0, &dwFlags, &dwType, &dwId, &dwLocId, serial, description, &h),
        kD2xxNotSupported);
    EXPECT_EQ(empty.Write(h, bytes, sizeof(bytes), &n), kD2xxNotSupported);
    EXPECT_EQ(empty.Read(h, in, sizeof(in), nullptr), kD2xxNotSupported);
    EXPECT_EQ(empty.Close(h), kD2xxNotSupported);

    // What a failed call shows: no count and no details that never came, the bytes handed in.
    EXPECT_EQ(empty.names, (std::vector<std::string>{"ListDevicesCount", "GetDeviceInfoDetail",
                                                     "Write", "Read", "Close"}));
    // Each description starts with the call's name; a count never produced shows as '-', a written
    // byte as its hex, and the read keeps only its requested size.
    EXPECT_EQ(empty.descriptions, (std::vector<std::string>{"list-devices-count 0x80000000 -",
                                                            "get-device-info-detail 0", "write 87",
                                                            "read 4 ", "close"}));
}

class COnlyQueueStatus final : public CUnusedD2xx {
public:
    D2xxStatus GetQueueStatus(D2xxHandle, uint32_t* pnRxBytes) override
    {
        *pnRxBytes = 0;
        return kD2xxOk;
    }
};

TEST(UnusedD2xxTest, AnOperationTheDoubleLeavesOutFailsTheTestNamingItself)
{
    COnlyQueueStatus d2xx;
    uint32_t n = 1;
    EXPECT_EQ(d2xx.GetQueueStatus(nullptr, &n), kD2xxOk);
    EXPECT_EQ(n, 0u);

    D2xxStatus status = kD2xxOk;
    // The default operation both records a nonfatal failure naming itself and returns
    // kD2xxNotSupported, so the caller still gets a status.
    EXPECT_NONFATAL_FAILURE(status = d2xx.SetLatencyTimer(nullptr, 2),
                            "the code under test called SetLatencyTimer");
    EXPECT_EQ(status, kD2xxNotSupported);
    EXPECT_NONFATAL_FAILURE(status = d2xx.OpenByLocation(0x2012, kD2xxOpenByLocation, nullptr),
                            "the code under test called OpenByLocation");
    EXPECT_EQ(status, kD2xxNotSupported);
}

} // namespace
