#include "oleport.h"

namespace pinlark {

namespace {

// Owns a VARIANT for the length of one call.
struct Variant {
    VARIANT v;
    Variant() { VariantInit(&v); }
    ~Variant() { VariantClear(&v); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
};

std::string describeFailure(HRESULT hr, EXCEPINFO& info) {
    std::string text;
    if (hr == DISP_E_EXCEPTION) {
        if (info.pfnDeferredFillIn != nullptr) {
            info.pfnDeferredFillIn(&info);
        }
        text = BstrToUtf8(info.bstrDescription);
        if (text.empty() && info.scode != 0) {
            text = HResultMessage(info.scode);
        }
    }
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    return text.empty() ? HResultMessage(hr) : text;
}

// The loader's detail (which file, and for a refused module why) goes with the standard text.
[[noreturn]] void throwCreate(HRESULT hr, const GUID& clsid) {
    const std::string detail = ole::LastErrorDetail();
    throw ControlCreateError(
        hr, clsid, detail.empty() ? HResultMessage(hr) : HResultMessage(hr) + " (" + detail + ")");
}

}  // namespace

std::unique_ptr<OlePort> OlePort::create(std::span<const uint8_t> stored) {
    if (stored.size() < 16) {
        throw ControlCreateError(E_INVALIDARG, GUID_NULL, "stored control data too short");
    }
    const GUID clsid = GuidFromBytes(stored.data());
    ComPtr<IUnknown> object;
    const HRESULT hr =
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid());
    if (FAILED(hr)) {
        throwCreate(hr, clsid);
    }
    return fromObject(object.Get(), clsid, stored.subspan(16));
}

std::unique_ptr<OlePort> OlePort::fromObject(IUnknown* object, const GUID& clsid,
                                             std::span<const uint8_t> state) {
    ComPtr<IPersistStreamInit> persist;
    HRESULT hr = object->QueryInterface(IID_IPersistStreamInit, persist.PutVoid());
    if (FAILED(hr)) {
        throwCreate(hr, clsid);
    }
    ComPtr<IStream> stream;
    hr = CreateStreamOnMemory(state.data(), state.size(), stream.Put());
    if (FAILED(hr)) {
        throwCreate(hr, clsid);
    }
    hr = persist->Load(stream.Get());
    if (FAILED(hr)) {
        throwCreate(hr, clsid);
    }
    ComPtr<IDispatch> dispatch;
    hr = object->QueryInterface(IID_IDispatch, dispatch.PutVoid());
    if (FAILED(hr)) {
        throwCreate(hr, clsid);
    }
    // Optional: without it every access is a lone one, which works, only at a higher cost.
    ComPtr<vesko::IPortBurst> burst;
    if (FAILED(object->QueryInterface(vesko::IID_IPortBurst, burst.PutVoid()))) {
        burst.Reset();
    }
    return std::unique_ptr<OlePort>(new OlePort(std::move(dispatch), std::move(burst)));
}

bool OlePort::begin() noexcept {
    return SUCCEEDED(burst_->BeginBurst());
}

void OlePort::end() noexcept {
    burst_->EndBurst();
}

void OlePort::put(DISPID id, VARIANT& argument) {
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&argument, &named, 1, 1};
    EXCEPINFO info{};
    UINT argErr = 0;
    const HRESULT hr = dispatch_->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT,
                                         &params, nullptr, &info, &argErr);
    if (FAILED(hr)) {
        throw AutomationError(describeFailure(hr, info));
    }
}

int32_t OlePort::get(DISPID id) {
    DISPPARAMS params{nullptr, nullptr, 0, 0};
    Variant result;
    EXCEPINFO info{};
    UINT argErr = 0;
    HRESULT hr = dispatch_->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT,
                                   DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params, &result.v,
                                   &info, &argErr);
    if (FAILED(hr)) {
        throw AutomationError(describeFailure(hr, info));
    }
    hr = VariantChangeType(&result.v, &result.v, 0, VT_I4);
    if (FAILED(hr)) {
        throw AutomationError(HResultMessage(hr));
    }
    return result.v.lVal;
}

void OlePort::putAddress(std::string_view text) {
    Variant arg;
    arg.v.vt = VT_BSTR;
    arg.v.bstrVal = SysAllocStringUtf8(text);
    // A null BSTR is the empty text; for other text it means memory ran short.
    if (arg.v.bstrVal == nullptr && !text.empty()) {
        arg.v.vt = VT_EMPTY;
        throw AutomationError(HResultMessage(E_OUTOFMEMORY));
    }
    put(kDispIdAddress, arg.v);
}

void OlePort::putAddress(double number) {
    Variant arg;
    arg.v.vt = VT_R8;
    arg.v.dblVal = number;
    put(kDispIdAddress, arg.v);
}

int32_t OlePort::address() {
    return get(kDispIdAddress);
}

int32_t OlePort::value() {
    return get(kDispIdValue);
}

void OlePort::putValue(int32_t v) {
    Variant arg;
    arg.v.vt = VT_I4;
    arg.v.lVal = v;
    put(kDispIdValue, arg.v);
}

void OlePort::putValue(std::string_view text) {
    Variant arg;
    arg.v.vt = VT_BSTR;
    arg.v.bstrVal = SysAllocStringUtf8(text);
    // A null BSTR is the empty text; for other text it means memory ran short.
    if (arg.v.bstrVal == nullptr && !text.empty()) {
        arg.v.vt = VT_EMPTY;
        throw AutomationError(HResultMessage(E_OUTOFMEMORY));
    }
    put(kDispIdValue, arg.v);
}

}  // namespace pinlark
