#pragma once

#include "images/resource_data_io.h"
#include "platform/resource_source.h"

#include <cstdint>
#include <memory>

// One firmware image loaded from the program's resources into a heap buffer, ready to be
// handed to its writer. Loading happens in the constructor; the outcome is GetError():
// 0 loaded, 8 the buffer could not be allocated, 87 the resource is missing or unreadable.
class CResourceData {
public:
    // nHeaderSize zero-filled bytes precede the resource bytes in the buffer.
    CResourceData(IResourceDataIO* pIO, uint64_t nHeaderSize, IResourceSource& resources,
                  uint16_t wResourceId, const wchar_t* pszResourceType);
    virtual ~CResourceData();

    CResourceData(const CResourceData&) = delete;
    CResourceData& operator=(const CResourceData&) = delete;

    // Hands the whole buffer (headroom included) to the writer and returns its result; with
    // a load error returns that error and does not call the writer.
    virtual uint32_t Execute();
    virtual uint32_t GetError() const;

    uint64_t GetBufferSize() const { return m_nBufferSize; }
    uint64_t GetResourceSize() const { return m_nResourceSize; }

private:
    IResourceDataIO* m_pIO;
    std::unique_ptr<uint8_t[]> m_pBuffer;
    uint64_t m_nBufferSize = 0;
    uint64_t m_nHeaderSize;
    uint64_t m_nResourceSize = 0;
    uint32_t m_dwError = 0;
};
