#pragma once

#include <cstdint>

// An image writer: receives the bytes of one loaded firmware image. The count is passed by
// pointer and only read.
class IResourceDataIO {
public:
    virtual uint32_t Write(const uint8_t* pData, const uint64_t* pnCount) = 0;
    virtual uint32_t Read(uint8_t* pBuffer, const uint64_t* pnCount) = 0;

protected:
    ~IResourceDataIO() = default;
};
