/*
 * Moves control properties between variables and stored bytes, or back to their defaults, through
 * one ExchangeProp call, so the same sequence of PX_ calls can load, save or reset. The compact
 * form stores bare little-endian values without names or types. Loading must therefore repeat the
 * calls of saving in the same order and with the same types.
 */
#include "olectl/propexchange.h"

#include <cstring>

#include "base/bytes.h"

// Without a stored version the default one is reported as loaded, so code that branches on the
// version takes its current path.
BOOL CPropExchange::ExchangeVersion(DWORD& dwVersionLoaded, DWORD dwVersionDefault, BOOL bConvert) {
    static_cast<void>(bConvert);
    dwVersionLoaded = dwVersionDefault;
    m_dwVersion = dwVersionDefault;
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
CCompactPropExchange::CCompactPropExchange(std::string_view stored)
    : CPropExchange(Mode::Load), m_stored(stored) {}

CCompactPropExchange::CCompactPropExchange(IStream* pStm)
    : CPropExchange(Mode::Load), m_pStm(pStm) {}

CCompactPropExchange::CCompactPropExchange() : CPropExchange(Mode::Save) {}

// Reads from the stream if there is one, otherwise from the stored bytes. A short read counts as
// failure, and a failure is permanent: later reads return false at once, so values are not taken
// from a wrong offset.
bool CCompactPropExchange::Read(void* out, size_t n) {
    if (m_pStm != nullptr && !m_bFailed) {
        ULONG got = 0;
        HRESULT hr = m_pStm->Read(out, static_cast<ULONG>(n), &got);
        if (FAILED(hr) || got != n) {
            m_bFailed = TRUE;
            return false;
        }
        m_pos += n;
        return true;
    }
    // Compares against what is left; m_pos never exceeds the size, so the subtraction cannot wrap.
    if (m_bFailed || m_stored.size() - m_pos < n) {
        m_bFailed = TRUE;
        return false;
    }
    std::memcpy(out, m_stored.data() + m_pos, n);
    m_pos += n;
    return true;
}

void CCompactPropExchange::Write(uint64_t v, size_t n) {
    base::AppendLe(&m_saved, v, n);
}

BOOL CCompactPropExchange::ExchangeVersion(DWORD& dwVersionLoaded, DWORD dwVersionDefault,
                                           BOOL bConvert) {
    if (m_mode == Mode::Load) {
        unsigned char b[4];
        if (!Read(b, sizeof b)) {
            return FALSE;
        }
        dwVersionLoaded = base::LoadLe32(b);
        m_dwVersion = dwVersionLoaded;
        return TRUE;
    }
    // Data loaded as version 1 by a control whose default is 2 is saved as 2 with bConvert, and as
    // 1 without it.
    DWORD written = bConvert ? dwVersionDefault : dwVersionLoaded;
    Write(written, 4);
    m_dwVersion = written;
    return TRUE;
}

BOOL CCompactPropExchange::ExchangeProp(const char* pszPropName, VARTYPE vtProp, void* pvProp,
                                        const void* pvDefault) {
    static_cast<void>(pszPropName);
    static_cast<void>(pvDefault);
    // An unsupported type fails before any byte is read or written, which leaves the position
    // unchanged.
    size_t width = 0;
    switch (vtProp) {
        case VT_I2:
            width = 2;
            break;
        case VT_I4:
            width = 4;
            break;
        default:
            return FALSE;
    }
    if (m_mode == Mode::Load) {
        unsigned char b[4];
        if (!Read(b, width)) {
            return FALSE;
        }
        // The narrowing casts restore the sign: bytes FF FF load as 65535 and become the SHORT -1.
        uint32_t v = static_cast<uint32_t>(base::LoadLe(b, width));
        if (vtProp == VT_I2) {
            *static_cast<SHORT*>(pvProp) = static_cast<SHORT>(static_cast<uint16_t>(v));
        } else {
            *static_cast<LONG*>(pvProp) = static_cast<LONG>(v);
        }
        return TRUE;
    }
    // Going through uint16_t avoids sign extension, so -2 is written as FE FF.
    uint32_t v = vtProp == VT_I2 ? static_cast<uint16_t>(*static_cast<const SHORT*>(pvProp))
                                 : static_cast<uint32_t>(*static_cast<const LONG*>(pvProp));
    Write(v, width);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
BOOL CResetPropExchange::ExchangeProp(const char* pszPropName, VARTYPE vtProp, void* pvProp,
                                      const void* pvDefault) {
    static_cast<void>(pszPropName);
    switch (vtProp) {
        case VT_I2:
            *static_cast<SHORT*>(pvProp) = *static_cast<const SHORT*>(pvDefault);
            return TRUE;
        case VT_I4:
            *static_cast<LONG*>(pvProp) = *static_cast<const LONG*>(pvDefault);
            return TRUE;
        default:
            return FALSE;
    }
}

BOOL PX_Long(CPropExchange* pPX, const char* pszPropName, LONG& lValue, LONG lDefault) {
    return pPX->ExchangeProp(pszPropName, VT_I4, &lValue, &lDefault);
}

BOOL PX_Short(CPropExchange* pPX, const char* pszPropName, SHORT& sValue, SHORT sDefault) {
    return pPX->ExchangeProp(pszPropName, VT_I2, &sValue, &sDefault);
}
