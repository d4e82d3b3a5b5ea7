/*
 * Drives I2C one round trip per byte: each byte's commands are queued with a send-immediate and
 * flushed, and its single result byte is read back before the next byte goes out.
 */
#include "dispfw/i2c_framing.h"

void I2cStart(CMpsseLink& link)
{
    QueueI2cStart(link);
}

void I2cStop(CMpsseLink& link)
{
    QueueI2cStop(link);
    link.Send();
}

bool I2cWriteByte(CMpsseLink& link, uint8_t b)
{
    QueueI2cWriteByte(link, b);
    link.Queue(kMpsseSendImmediate);
    link.Send();

    uint8_t ack = 0xFF;
    // Bit 0 of the sampled byte is SDA at the acknowledge clock; a failed read counts as no
    // acknowledge.
    return link.ReadByte(&ack) && (ack & 0x01) == 0;
}

bool I2cWriteBytes(CMpsseLink& link, const uint8_t* pData, uint32_t nCount)
{
    bool bAllAcked = true;
    for (uint32_t i = 0; i < nCount; ++i)
        bAllAcked = I2cWriteByte(link, pData[i]) && bAllAcked;
    return bAllAcked;
}

bool I2cReadBytes(CMpsseLink& link, uint8_t* pDst, uint32_t nCount)
{
    bool bAllArrived = true;
    for (uint32_t i = 0; i < nCount; ++i) {
        QueueI2cReadByte(link, i + 1 == nCount);
        link.Queue(kMpsseSendImmediate);
        link.Send();

        uint8_t b = 0;
        if (!link.ReadByte(&b)) {
            b = 0;
            bAllArrived = false;
        }
        pDst[i] = b;
    }
    return bAllArrived;
}
