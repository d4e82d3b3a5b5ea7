/*
 * Tests CSimVersionProtocol, which takes the bytes of a serial stream in chunks of any size
 * through Receive and returns one Reply for each complete query found, holding the bytes to send
 * back and whether they come late. Bytes of an unfinished query are kept between calls until
 * ForgetPartialQuery drops them. SetFault changes the next N replies, or every reply with kAlways.
 * Scripted bytes from SetReplyBytes take the place of any built reply.
 */
#include "sim/sim_version_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The query as every test sends it, whole or split at fixed offsets.
const Bytes kQuery = {0x59, 0x07, 0x01, 0x00, 0x03, 0x00, 0x01, 0xFF, 0x0B};
// The accepted reply carrying "01.04.00", as it goes over the line.
const Bytes kAccepted0104 = {0x59, 0x0E, 0x01, 0x01, 0x03, 0x41, 0x08, '0',
                             '1',  '.',  '0',  '4',  '.',  '0',  '0',  0xDD};

// Sends the whole buffer in one write; the result holds one Reply per query completed by it and is
// empty while a query is still unfinished.
std::vector<CSimVersionProtocol::Reply> Feed(CSimVersionProtocol& protocol, const Bytes& bytes)
{
    return protocol.Receive(bytes.data(), bytes.size());
}

TEST(SimVersionProtocol, FindsQueriesWhereverTheyStandInTheStream)
{
    CSimVersionProtocol protocol;
    // Noise in front, a query split over two writes, then two at once.
    EXPECT_TRUE(Feed(protocol, {0x00, 0x59, 0x07}).empty());
    // The noise ends in the query's own first two bytes, so one reply comes only if the parser
    // drops that false start and finds the query at the next 0x59.
    EXPECT_TRUE(Feed(protocol, Bytes(kQuery.begin(), kQuery.begin() + 4)).empty());
    const auto first = Feed(protocol, Bytes(kQuery.begin() + 4, kQuery.end()));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].bytes, kAccepted0104);
    EXPECT_FALSE(first[0].bLate);
    Bytes two = kQuery;
    two.insert(two.end(), kQuery.begin(), kQuery.end());
    EXPECT_EQ(Feed(protocol, two).size(), 2u);
    // Three queries: the split one and the two that came in one write.
    EXPECT_EQ(protocol.QueryCount(), 3u);

    // A query begun before the port opened again does not complete.
    Feed(protocol, Bytes(kQuery.begin(), kQuery.begin() + 5));
    // The five bytes buffered above are discarded, so the last four bytes are left without a
    // start.
    protocol.ForgetPartialQuery();
    EXPECT_TRUE(Feed(protocol, Bytes(kQuery.begin() + 5, kQuery.end())).empty());
}

TEST(SimVersionProtocol, FaultsLastTheirCountAndScriptedBytesOverrideAll)
{
    CSimVersionProtocol protocol;
    // A count of 1 spoils only the next reply.
    protocol.SetFault(ESimSerialFault::Refuse, 1);
    EXPECT_EQ(Feed(protocol, kQuery)[0].bytes,
              (Bytes{0x59, 0x07, 0x01, 0x01, 0x03, 0x4E, 0x01, 0x00, 0x5B}));
    EXPECT_EQ(Feed(protocol, kQuery)[0].bytes, kAccepted0104) << "the fault was for one query";

    protocol.SetFault(ESimSerialFault::LateReply, CSimVersionProtocol::kAlways);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Feed(protocol, kQuery)[0].bLate);
    protocol.SetFault(ESimSerialFault::CorruptChecksum, 1);
    Bytes corrupt = kAccepted0104;
    // The accepted reply with its last byte raised by one: 0xDD becomes 0xDE.
    corrupt.back() = static_cast<uint8_t>(corrupt.back() + 1);
    EXPECT_EQ(Feed(protocol, kQuery)[0].bytes, corrupt);

    protocol.SetFault(ESimSerialFault::LateReply, CSimVersionProtocol::kAlways);
    // Scripted bytes win over the LateReply fault still in force, and come on time.
    protocol.SetReplyBytes({0x01, 0x02});
    const auto scripted = Feed(protocol, kQuery);
    EXPECT_EQ(scripted[0].bytes, (Bytes{0x01, 0x02}));
    EXPECT_FALSE(scripted[0].bLate) << "scripted bytes come at the normal time";

    // An empty script makes the protocol build its replies again.
    protocol.SetReplyBytes({});
    protocol.SetFault(ESimSerialFault::Partial, 1);
    EXPECT_EQ(Feed(protocol, kQuery)[0].bytes,
              Bytes(kAccepted0104.begin(), kAccepted0104.begin() + 7))
        << "the header alone";

    protocol.SetFault(ESimSerialFault::Silence, CSimVersionProtocol::kAlways);
    // Silence still yields a Reply per query, so the caller learns a query was seen; it is just
    // empty.
    const auto silent = Feed(protocol, kQuery);
    ASSERT_EQ(silent.size(), 1u);
    EXPECT_TRUE(silent[0].bytes.empty());
}

} // namespace
