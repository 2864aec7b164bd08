// Arbitrary bytes become the saved state a container hands the control (IPersistStreamInit::Load).
// The state is 22 bytes: version, two extents, the stock property mask, Address and Bits. A load
// takes exactly those bytes and leaves the stream just past them; a state cut short, or a stream
// that fails part way, is refused and leaves the control exactly as it was. Loading never
// touches a port. This program links the control's own sources and so plays the module itself.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "PortService.h"
#include "ole/module.h"
#include "vesko/vesko.h"

namespace {

constexpr size_t kStateSize = 22;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "saved state fuzz: %s\n", what);
    std::abort();
}

void Check(bool ok, const char* what) {
    if (!ok) {
        Fail(what);
    }
}

std::unique_ptr<portio::PortAccess> NoPort() {
    Fail("loading a saved state opened a port");
}

uint32_t Le(const std::uint8_t* p, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        v |= static_cast<uint32_t>(p[i]) << (8 * i);
    }
    return v;
}

// A stream over the input whose reads fail once they would pass failAt: a disk or a container
// that gives up in the middle of the state.
class FailingStream final : public IStream {
public:
    FailingStream(std::string_view bytes, size_t failAt) : bytes_(bytes), failAt_(failAt) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IStream) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (pos_ + cb > failAt_) {
            if (pcbRead != nullptr) {
                *pcbRead = 0;
            }
            return STG_E_READFAULT;
        }
        const size_t n = std::min<size_t>(cb, bytes_.size() - pos_);
        std::memcpy(pv, bytes_.data() + pos_, n);
        pos_ += n;
        if (pcbRead != nullptr) {
            *pcbRead = static_cast<ULONG>(n);
        }
        return n == cb ? S_OK : S_FALSE;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return STG_E_WRITEFAULT; }
    HRESULT Seek(int64_t, DWORD, uint64_t*) override { return E_NOTIMPL; }
    HRESULT SetSize(uint64_t) override { return E_NOTIMPL; }

private:
    std::string_view bytes_;
    size_t failAt_;
    size_t pos_ = 0;
};

std::string Saved(IPersistStreamInit* ps) {
    ComPtr<IStream> stm;
    Check(CreateStreamOnMemory(nullptr, 0, stm.Put()) == S_OK, "no memory stream");
    Check(ps->Save(stm.Get(), 0) == S_OK, "Save fails");
    std::string bytes;
    Check(GetMemoryStreamBytes(stm.Get(), &bytes) == S_OK, "the saved bytes cannot be read");
    return bytes;
}

LONG Property(IDispatch* disp, DISPID id) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT r;
    VariantInit(&r);
    Check(disp->Invoke(id, GUID_NULL, LOCALE_EN_US, DISPATCH_PROPERTYGET, &none, &r, nullptr,
                       nullptr) == S_OK,
          "a property cannot be read");
    const LONG v = r.vt == VT_I2 ? r.iVal : r.lVal;
    VariantClear(&r);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool kNoPort = (vesko::SetPortOpener(&NoPort), true);
    static_cast<void>(kNoPort);
    ComPtr<IClassFactory> factory;
    ComPtr<IDispatch> disp;
    ComPtr<IPersistStreamInit> ps;
    Check(DllGetClassObject(vesko::CLSID_Vesko, IID_IClassFactory, factory.PutVoid()) == S_OK &&
              factory->CreateInstance(nullptr, IID_IDispatch, disp.PutVoid()) == S_OK &&
              disp->QueryInterface(IID_IPersistStreamInit, ps.PutVoid()) == S_OK &&
              ps->InitNew() == S_OK,
          "no control");
    const std::string fresh = Saved(ps.Get());

    ComPtr<IStream> stm;
    Check(CreateStreamOnMemory(data, size, stm.Put()) == S_OK, "no memory stream");
    const HRESULT hr = ps->Load(stm.Get());
    if (size < kStateSize) {
        Check(FAILED(hr), "a state cut short is accepted");
        Check(Saved(ps.Get()) == fresh, "a refused state changed the control");
        return 0;
    }
    Check(hr == S_OK, "a whole state is refused");
    uint64_t at = 0;
    Check(stm->Seek(0, STREAM_SEEK_CUR, &at) == S_OK && at == kStateSize,
          "the stream is not left just past the state");
    Check(ps->IsDirty() == S_FALSE, "a loaded control counts as changed");
    Check(Property(disp.Get(), vesko::DISPID_Address) == static_cast<LONG>(Le(data + 16, 4)),
          "Address is not the stored one");
    Check(Property(disp.Get(), vesko::DISPID_Bits) ==
              static_cast<SHORT>(static_cast<uint16_t>(Le(data + 20, 2))),
          "Bits is not the stored one");
    // A save writes the current version and no stock properties, everything else as loaded.
    std::string expected(reinterpret_cast<const char*>(data), kStateSize);
    for (size_t i = 0; i < 4; ++i) {
        expected[i] = static_cast<char>((vesko::kStateVersion >> (8 * i)) & 0xFF);
        expected[12 + i] = 0;
    }
    const std::string loaded = Saved(ps.Get());
    Check(loaded == expected, "the saved state differs from the loaded one");

    // The same state cut short, then from a stream that fails part way: both refused, and the
    // control keeps the state it had.
    const size_t cut = data[0] % kStateSize;
    ComPtr<IStream> shortStm;
    Check(CreateStreamOnMemory(data, cut, shortStm.Put()) == S_OK, "no memory stream");
    Check(FAILED(ps->Load(shortStm.Get())), "a state cut short is accepted");
    Check(Saved(ps.Get()) == loaded, "a refused state changed the control");
    FailingStream failing(std::string_view(reinterpret_cast<const char*>(data), size), cut);
    Check(FAILED(ps->Load(&failing)), "a failing stream is accepted");
    Check(Saved(ps.Get()) == loaded, "a failed load changed the control");
    return 0;
}
