#include "images/resource_data.h"

#include "core/win_error.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

CResourceData::CResourceData(IResourceDataIO* pIO, uint64_t nHeaderSize, IResourceSource& resources,
                             uint16_t wResourceId, const wchar_t* pszResourceType)
    : m_pIO(pIO), m_nHeaderSize(nHeaderSize)
{
    ResourceHandle hFound = resources.Find(pszResourceType, wResourceId);
    ResourceHandle hLoaded = hFound ? resources.Load(hFound) : nullptr;
    if (hLoaded == nullptr) {
        m_dwError = kErrorInvalidParameter;
        return;
    }

    m_nResourceSize = resources.Size(hFound);
    // A size that does not fit the address space (or overflows with the headroom) cannot be
    // allocated; asking for it would only wrap around to a too-small buffer.
    const uint64_t nMaxBuffer = static_cast<uint64_t>(std::numeric_limits<std::ptrdiff_t>::max());
    if (m_nResourceSize > nMaxBuffer || m_nHeaderSize > nMaxBuffer - m_nResourceSize) {
        m_nBufferSize = 0;
        m_dwError = kErrorNotEnoughMemory;
        resources.Free(hLoaded);
        return;
    }
    m_nBufferSize = m_nResourceSize + m_nHeaderSize;
    m_pBuffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(m_nBufferSize)]);
    if (!m_pBuffer) {
        m_nBufferSize = 0;
        m_dwError = kErrorNotEnoughMemory;
        resources.Free(hLoaded);
        return;
    }

    const uint8_t* pBytes = resources.Lock(hLoaded);
    if (pBytes == nullptr && m_nResourceSize != 0) {
        // Found and loaded, yet its bytes are out of reach: as good as missing.
        m_pBuffer.reset();
        m_nBufferSize = 0;
        m_dwError = kErrorInvalidParameter;
        resources.Free(hLoaded);
        return;
    }
    std::memset(m_pBuffer.get(), 0, static_cast<size_t>(m_nHeaderSize));
    if (m_nResourceSize != 0)
        std::memcpy(m_pBuffer.get() + m_nHeaderSize, pBytes, static_cast<size_t>(m_nResourceSize));
    resources.Free(hLoaded);
}

CResourceData::~CResourceData()
{
    m_pBuffer.reset();
    m_nBufferSize = 0;
}

uint32_t CResourceData::Execute()
{
    if (m_dwError != kErrorSuccess)
        return m_dwError;
    const uint64_t nCount = m_nBufferSize;
    return m_pIO->Write(m_pBuffer.get(), &nCount);
}

uint32_t CResourceData::GetError() const
{
    return m_dwError;
}
