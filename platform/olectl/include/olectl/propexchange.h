// Property exchange: one routine of a control (DoPropExchange) serves loading, saving and
// resetting its persistent state.
//
// The compact form stores only the values, in exchange order, little-endian, without names: a
// version word (4 bytes) first when the control exchanges one, then each property at its width
// (PX_Long 4 bytes, PX_Short 2 bytes).
//
// Modes:
//  - load: each PX_ reads its value from the stored bytes; when the bytes run out, the exchange
//    fails, the PX_ returns FALSE and leaves its variable alone (the caller refuses the whole
//    load, see COleControl);
//  - save: each PX_ appends its value;
//  - reset: each PX_ assigns its default.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "olectl/afx.h"

class CPropExchange {
public:
    enum class Mode { Load, Save, Reset };

    virtual ~CPropExchange() = default;
    CPropExchange(const CPropExchange&) = delete;
    CPropExchange& operator=(const CPropExchange&) = delete;

    // The version word this exchange carries: the stored one after a load, else the default given
    // to ExchangeVersion.
    DWORD GetVersion() const { return m_dwVersion; }

    // Load: reads the stored version word into dwVersionLoaded. Save: writes dwVersionDefault
    // when bConvert is set (the state is converted to the current version), else
    // dwVersionLoaded. Reset: sets dwVersionLoaded to dwVersionDefault. FALSE when a load runs
    // out of bytes.
    virtual BOOL ExchangeVersion(DWORD& dwVersionLoaded, DWORD dwVersionDefault, BOOL bConvert);

    // Exchanges one value of type vtProp (VT_I2 or VT_I4) at pvProp; pvDefault (same type) is
    // assigned by a reset. FALSE for an unsupported type or when a load runs out of bytes.
    virtual BOOL ExchangeProp(const char* pszPropName, VARTYPE vtProp, void* pvProp,
                              const void* pvDefault) = 0;

    // TRUE once any exchange of a load ran out of bytes.
    BOOL HasFailed() const { return m_bFailed; }

protected:
    explicit CPropExchange(Mode mode) : m_mode(mode) {}

    Mode m_mode;
    DWORD m_dwVersion = 0;
    BOOL m_bFailed = FALSE;
};

// Loads from or saves to the compact form.
class CCompactPropExchange : public CPropExchange {
public:
    // Load mode over stored bytes (not copied: they must outlive the exchange).
    explicit CCompactPropExchange(std::string_view stored);
    // Load mode reading from a stream (not owned), which is left just past the state: a container
    // may keep more data behind it.
    explicit CCompactPropExchange(IStream* pStm);
    // Save mode, appending to an empty buffer.
    CCompactPropExchange();

    BOOL ExchangeVersion(DWORD& dwVersionLoaded, DWORD dwVersionDefault, BOOL bConvert) override;
    BOOL ExchangeProp(const char* pszPropName, VARTYPE vtProp, void* pvProp,
                      const void* pvDefault) override;

    // Save mode: the bytes written so far. Load mode: how many stored bytes were consumed.
    const std::string& Saved() const { return m_saved; }
    size_t Consumed() const { return m_pos; }

private:
    bool Read(void* out, size_t n);
    void Write(uint64_t v, size_t n);

    IStream* m_pStm = nullptr;
    std::string_view m_stored;
    size_t m_pos = 0;
    std::string m_saved;
};

// Assigns every default.
class CResetPropExchange : public CPropExchange {
public:
    CResetPropExchange() : CPropExchange(Mode::Reset) {}
    BOOL ExchangeProp(const char* pszPropName, VARTYPE vtProp, void* pvProp,
                      const void* pvDefault) override;
};

BOOL PX_Long(CPropExchange* pPX, const char* pszPropName, LONG& lValue, LONG lDefault);
BOOL PX_Short(CPropExchange* pPX, const char* pszPropName, SHORT& sValue, SHORT sDefault);
