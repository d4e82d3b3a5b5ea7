/*
 * Carries out --check. It confirms that a monitor is attached, creates the camera from the device
 * context and records the display's versions and the first package's. The camera then compares its
 * flash with that package, and the report is classified into an outcome. DescribeFound writes the
 * text: both version lines, one line per compared block, a summary and the proof note. The early
 * returns set only outcome and text, so the version fields stay 0.
 */
#include "app/firmware_check.h"

#include "device/device_context.h"
#include "images/data_info.h"

#include <cwchar>

// The last line of every text that DescribeFound writes.
const wchar_t* const kCheckProofText =
    L"Each 64 KiB block is compared by its CRC-8: a block that differs at random still gives "
    L"the same CRC-8 with a chance of 1 in 256, so \"matches\" is strong evidence, not proof; "
    L"\"differs\" is certain.";

namespace {

// Formats one line into a zeroed buffer of 256 wide characters and returns it as a string.
std::wstring Format(const wchar_t* pszFormat, auto... args)
{
    wchar_t szLine[256] = {};
    std::swprintf(szLine, std::size(szLine), pszFormat, args...);
    return szLine;
}

// The unknown-version marker prints as "unknown"; any other version prints as six upper-case hex
// digits, so 0x10400 gives "010400".
std::wstring DisplayVersionText(uint32_t nVersion)
{
    return nVersion == kDispFwVersionUnknown ? std::wstring(L"unknown")
                                             : Format(L"%06X", static_cast<unsigned>(nVersion));
}

void DescribeFound(CFirmwareCheckResult& result, const std::wstring& strName)
{
    std::wstring& text = result.text;
    // The display's versions come under its name, then the package's; FX3 versions show as four
    // hex digits.
    text += strName + L": display firmware " + DisplayVersionText(result.nDispFwVersion) +
            Format(L", FX3 firmware %04X\n", static_cast<unsigned>(result.wFX3FwVersion));
    text += L"Package " + result.strPackageName + L": display firmware " +
            DisplayVersionText(result.nPackageDispFwVersion) +
            Format(L", FX3 firmware %04X\n", static_cast<unsigned>(result.nPackageFX3Version));
    const std::vector<DispFlashBlockCheck>& blocks = result.report.blocks;
    for (size_t b = 0; b < blocks.size(); ++b)
        text += Format(L"Block %u: %ls\n", static_cast<unsigned>(b),
                       blocks[b].bMatches ? L"matches" : L"differs");
    switch (result.outcome) {
    case ECheckOutcome::kHoldsPackage:
        text += L"The display holds the packaged firmware.\n";
        break;
    // Lists the differing blocks by index. A comma in the list means more than one, which picks
    // "blocks … differ" over "block … differs": blocks 1 and 3 give "blocks 1, 3 differ".
    case ECheckOutcome::kDiffers: {
        std::wstring list;
        for (size_t b = 0; b < blocks.size(); ++b) {
            if (!blocks[b].bMatches)
                list += (list.empty() ? L"" : L", ") + std::to_wstring(b);
        }
        text += L"The display does not hold the packaged firmware: block" +
                std::wstring(list.find(L',') == std::wstring::npos ? L" " : L"s ") + list +
                L" differ" + (list.find(L',') == std::wstring::npos ? L"s" : L"") + L".\n";
        break;
    }
    // kIncomplete lands here. The error is the report's nResult, and the count is the number of
    // blocks the report holds.
    default:
        text += Format(L"The check could not be completed (error %u) after %u of its blocks.\n",
                       static_cast<unsigned>(result.report.nResult),
                       static_cast<unsigned>(blocks.size()));
        break;
    }
    text += kCheckProofText;
}

} // namespace

CFirmwareCheckResult RunFirmwareCheck(CDeviceContext* pDevice,
                                      const std::function<uint32_t()>& findMonitor)
{
    CFirmwareCheckResult result;
    // A missing finder counts as no monitor; otherwise the finder is called once.
    if (!findMonitor || findMonitor() == 0) {
        result.outcome = ECheckOutcome::kNoMonitor;
        result.text = L"No VQ Display is attached as a monitor: nothing was checked.";
        return result;
    }
    std::unique_ptr<CTargetCamera> pCamera =
        pDevice != nullptr ? CTargetCamera::Create(*pDevice) : nullptr;
    // A null context, a failed creation or a camera without packages are all reported as no
    // device.
    if (!pCamera || pCamera->Packages().empty()) {
        result.outcome = ECheckOutcome::kNoDevice;
        result.text = L"No VQ Display was found: nothing was checked.";
        return result;
    }
    // Only the first package is compared.
    const FirmwarePackage& package = pCamera->Packages().front();
    result.nDispFwVersion = pCamera->DispFwVersion();
    result.wFX3FwVersion = pCamera->FX3FwVersion();
    // A null package name becomes an empty string.
    result.strPackageName = package.name != nullptr ? package.name : L"";
    // Package versions stay 0 when the package lacks that image's information.
    if (package.pDispFwInfo)
        result.nPackageDispFwVersion = package.pDispFwInfo->m_nVersion;
    if (package.pFX3Info)
        result.nPackageFX3Version = package.pFX3Info->m_nVersion;
    result.report = pCamera->CheckFirmware(0);
    // Completion is tested first, so a report that stopped early is kIncomplete even when a
    // compared block already differs.
    result.outcome = !result.report.Completed()     ? ECheckOutcome::kIncomplete
                     : result.report.HoldsPackage() ? ECheckOutcome::kHoldsPackage
                                                    : ECheckOutcome::kDiffers;
    DescribeFound(result, pCamera->Name());
    return result;
}
