/*
 * Makes a COM control usable as a PortObject, over one of two call routes. create turns stored
 * bytes into an object and passes it to fromObject, which loads the state and asks for the
 * optional interfaces; from then on a null properties_ means late-bound calls. On the direct route
 * converted turns text and floating-point numbers into a LONG before putDirect, while the
 * late-bound route sends the argument as it is. A failed property call throws AutomationError on
 * both routes.
 */
#include "oleport.h"

#include <new>

namespace pinlark {

namespace {

// Text as an argument; memory running short is reported like any failed call.
ole::Variant textArgument(std::string_view text) {
    try {
        return ole::Variant::Text(text);
    } catch (const std::bad_alloc&) {
        throw AutomationError(HResultMessage(E_OUTOFMEMORY));
    }
}

// The loader's detail (which file, and for a refused module why) goes with the standard text.
[[noreturn]] void throwCreate(HRESULT hr, const GUID& clsid) {
    const std::string detail = ole::LastErrorDetail();
    throw ControlCreateError(
        hr, clsid, detail.empty() ? HResultMessage(hr) : HResultMessage(hr) + " (" + detail + ")");
}

}  // namespace

std::unique_ptr<OlePort> OlePort::create(std::span<const uint8_t> stored) {
    // Both the class id and subspan(16) need these 16 bytes. Exactly 16 passes and leaves an empty
    // state for Load to accept or refuse.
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
    // Runs before the OlePort exists, so no caller can reach a property of a control that has not
    // taken its state.
    hr = persist->Load(stream.Get());
    if (FAILED(hr)) {
        throwCreate(hr, clsid);
    }
    ComPtr<IDispatch> dispatch;
    hr = object->QueryInterface(IID_IDispatch, dispatch.PutVoid());
    if (FAILED(hr)) {
        throwCreate(hr, clsid);
    }
    // Both optional: without them the calls go late-bound and every access is a lone one, which
    // works, only at a higher cost.
    ComPtr<vesko::IPortProperties> properties;
    if (FAILED(object->QueryInterface(vesko::IID_IPortProperties, properties.PutVoid()))) {
        properties.Reset();
    }
    ComPtr<vesko::IPortBurst> burst;
    if (FAILED(object->QueryInterface(vesko::IID_IPortBurst, burst.PutVoid()))) {
        burst.Reset();
    }
    return std::unique_ptr<OlePort>(
        new OlePort(std::move(dispatch), std::move(properties), std::move(burst)));
}

bool OlePort::begin() noexcept {
    // burst_ needs no null test: begin and end are private here, and callers get the PortBurst
    // from burst(), which returns null when the interface is absent.
    return SUCCEEDED(burst_->BeginBurst());
}

void OlePort::end() noexcept {
    burst_->EndBurst();
}

template <class T, class A>
LONG OlePort::converted(std::optional<Conversion<T>>& last, const A& argument,
                        ole::Variant (*make)(A)) {
    // A failed conversion is remembered too, so the same bad text throws the same message on each
    // call without being converted again. A NaN never equals itself and is therefore converted
    // every time.
    if (!last || !(last->argument == argument)) {
        ole::Variant v = make(argument);
        // Invoke's own conversion, to the type both properties have.
        const HRESULT hr = v.ChangeType(VT_I4);
        // T(argument) turns a string_view into an owned std::string, because the caller's text may
        // be gone or changed by the next call.
        last = Conversion<T>{T(argument), hr, SUCCEEDED(hr) ? v->lVal : 0};
    }
    if (FAILED(last->result)) {
        throw AutomationError(HResultMessage(last->result));
    }
    return last->value;
}

void OlePort::putLateBound(DISPID id, const ole::Variant& argument) {
    ole::ExcepInfo info;
    const HRESULT hr = PropertyPut(dispatch_.Get(), id, *argument, &info);
    if (FAILED(hr)) {
        throw AutomationError(info.Message(hr));
    }
}

void OlePort::putDirect(DISPID id, LONG value) {
    ole::ExcepInfo info;
    // Any id other than kDispIdAddress goes to PutValue, so a further property would need its own
    // branch here and in get.
    const HRESULT hr = id == kDispIdAddress ? properties_->PutAddress(value, info.get())
                                            : properties_->PutValue(value, info.get());
    if (FAILED(hr)) {
        throw AutomationError(info.Message(hr));
    }
}

int32_t OlePort::get(DISPID id) {
    ole::ExcepInfo info;
    if (properties_) {
        LONG value = 0;
        const HRESULT hr = id == kDispIdAddress ? properties_->GetAddress(&value, info.get())
                                                : properties_->GetValue(&value, info.get());
        if (FAILED(hr)) {
            throw AutomationError(info.Message(hr));
        }
        return value;
    }
    ole::Variant result;
    HRESULT hr = PropertyGet(dispatch_.Get(), id, &result, &info);
    if (FAILED(hr)) {
        throw AutomationError(info.Message(hr));
    }
    // A late-bound control may answer with another type, such as a 16-bit integer; this brings it
    // to the LONG that the direct route returns. The property call itself has succeeded by now, so
    // only the standard message fits a failure.
    hr = result.ChangeType(VT_I4);
    if (FAILED(hr)) {
        throw AutomationError(HResultMessage(hr));
    }
    return result->lVal;
}

void OlePort::putAddress(std::string_view text) {
    if (!properties_) {
        putLateBound(kDispIdAddress, textArgument(text));
        return;
    }
    putDirect(kDispIdAddress, converted(lastText_, text, &textArgument));
}

void OlePort::putAddress(double number) {
    if (!properties_) {
        putLateBound(kDispIdAddress, ole::Variant::R8(number));
        return;
    }
    putDirect(kDispIdAddress, converted(lastNumber_, number, &ole::Variant::R8));
}

int32_t OlePort::address() {
    return get(kDispIdAddress);
}

int32_t OlePort::value() {
    return get(kDispIdValue);
}

void OlePort::putValue(int32_t v) {
    if (!properties_) {
        putLateBound(kDispIdValue, ole::Variant::I4(v));
        return;
    }
    // Already the properties' type, which converts to itself.
    putDirect(kDispIdValue, v);
}

void OlePort::putValue(std::string_view text) {
    if (!properties_) {
        putLateBound(kDispIdValue, textArgument(text));
        return;
    }
    // Shares lastText_ with putAddress. Alternating between two texts converts each time, but the
    // result stays right because it depends on the text alone.
    putDirect(kDispIdValue, converted(lastText_, text, &textArgument));
}

}  // namespace pinlark
