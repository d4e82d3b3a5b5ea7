#pragma once

#include <cstdint>

// Describes one embedded firmware image: the version it installs and where it is stored.
class CDataInfoBase {
public:
    constexpr CDataInfoBase(uint32_t nVersion, uint32_t nResourceId)
        : m_nVersion(nVersion), m_nResourceId(nResourceId)
    {}
    virtual ~CDataInfoBase() = default;

    uint32_t m_nVersion;    // compared with the version the display reports
    uint32_t m_nResourceId; // id in "FPGARBF_FILES", passed on as a 16-bit id
};

// The display's FPGA configuration image. The version is six 4-bit digits (0x010400 is
// 01.04.00).
class CDispFwInfo : public CDataInfoBase {
public:
    constexpr CDispFwInfo(uint32_t nVersion, uint32_t nResourceId, uint32_t dwFlashArg,
                          uint32_t bEncrypted, const wchar_t* pszPackageName)
        : CDataInfoBase(nVersion, nResourceId), m_dwFlashArg(dwFlashArg), m_bEncrypted(bEncrypted),
          m_pszPackageName(pszPackageName)
    {}

    uint32_t m_dwFlashArg;           // handed to the display writer unchanged
    uint32_t m_bEncrypted;           // non-zero: decrypt and check before programming
    const wchar_t* m_pszPackageName; // shown in the "Update to" list
};

// The FX3 USB controller's image, written as stored.
class CFX3Info : public CDataInfoBase {
public:
    using CDataInfoBase::CDataInfoBase;
};

// The images built into this program. They exist for the whole run and are never written.
extern const CDispFwInfo g_DispFwInfo;
extern const CFX3Info g_FX3Info;
