// The per-process cache of registered type libraries.
#include "ole/typelib.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace ole {

// Keeps one loaded library per library id, so repeated requests in a process skip the registry and
// the module file. GetTypeLibCache hands out the entry for an id; GetTypeLib loads the library
// when none is held, and each success adds a reference for the caller. Reset, also run at
// destruction, drops only the cache's own reference.
TypeLibCache::~TypeLibCache() {
    Reset();
}

HRESULT TypeLibCache::GetTypeLib(WORD major, WORD minor, LCID lcid, ITypeLib** ppTLib) {
    if (ppTLib == nullptr) {
        return E_POINTER;
    }
    *ppTLib = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    if (lib_ == nullptr) {
        const HRESULT hr = LoadRegTypeLib(libid_, major, minor, lcid, &lib_);
        if (FAILED(hr) || lib_ == nullptr) {
            // A failed load leaves nothing cached, so the next call tries again.
            lib_ = nullptr;
            return FAILED(hr) ? hr : E_UNEXPECTED;
        }
    }
    lib_->AddRef();
    *ppTLib = lib_;
    return S_OK;
}

HRESULT TypeLibCache::GetTypeInfoOfGuid(WORD major, WORD minor, LCID lcid, REFGUID guid,
                                        ITypeInfo** ppTInfo) {
    if (ppTInfo == nullptr) {
        return E_POINTER;
    }
    *ppTInfo = nullptr;
    ITypeLib* lib = nullptr;
    HRESULT hr = GetTypeLib(major, minor, lcid, &lib);
    if (FAILED(hr)) {
        return hr;
    }
    hr = lib->GetTypeInfoOfGuid(guid, ppTInfo);
    lib->Release();
    return hr;
}

void TypeLibCache::Reset() {
    ITypeLib* lib = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lib = lib_;
        lib_ = nullptr;
    }
    if (lib != nullptr) {
        // Released outside the lock, since the last release may destroy the library.
        lib->Release();
    }
}

TypeLibCache* GetTypeLibCache(REFGUID libid) {
    struct Less {
        bool operator()(const GUID& a, const GUID& b) const {
            uint8_t x[16];
            uint8_t y[16];
            GuidToBytes(a, x);
            GuidToBytes(b, y);
            return std::memcmp(x, y, 16) < 0;
        }
    };
    static std::mutex mapMutex;
    static std::map<GUID, std::unique_ptr<TypeLibCache>, Less> caches;
    std::lock_guard<std::mutex> lock(mapMutex);
    auto& slot = caches[libid];
    if (!slot) {
        // Entries are never erased, so the pointer handed out stays good until static destruction.
        slot = std::make_unique<TypeLibCache>(libid);
    }
    return slot.get();
}

}  // namespace ole
