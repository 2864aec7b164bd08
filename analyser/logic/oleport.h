// A port object backed by a real port control (VESKO) through the object layer.
//
// The control is created from Form1's stored data: the class id picks the class in the registry,
// the saved state after it is loaded through IPersistStreamInit. From then on the control is
// called by dispatch id only: 1 Address, 3 Value. A control that answers IPortProperties (VESKO
// does) is called through it: the window calls it a dozen times every 200 ms, and the late-bound
// layer would cost more than the calls. The argument is first converted to the properties' type by
// Invoke's own rules, so results and errors are the same either way. Any other control is called
// late-bound through IDispatch. A failed call becomes an AutomationError carrying the control's
// own description (DISP_E_EXCEPTION) or the standard message of the result code.
//
// A control that answers IPortBurst (VESKO does) also serves as the PortBurst of a PortSet; its
// bursts cover the accesses of every control of the same module.
//
// Owns one reference to the control, released on destruction. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "ole/com.h"
#include "ole/ole.h"
#include "port.h"
#include "vesko/vesko.h"

namespace pinlark {

// The control could not be created or loaded.
class ControlCreateError : public std::runtime_error {
public:
    ControlCreateError(HRESULT hr, const GUID& clsid, const std::string& what)
        : std::runtime_error(what), hr_(hr), clsid_(clsid) {}
    HRESULT result() const { return hr_; }
    const GUID& classId() const { return clsid_; }

private:
    HRESULT hr_;
    GUID clsid_;
};

class OlePort : public PortObject, private PortBurst {
public:
    static constexpr DISPID kDispIdAddress = vesko::DISPID_Address;
    static constexpr DISPID kDispIdValue = vesko::DISPID_Value;

    // Creates the control named by the first 16 bytes of `stored` and loads the rest as its saved
    // state. Throws ControlCreateError.
    static std::unique_ptr<OlePort> create(std::span<const uint8_t> stored);
    // Loads `state` into an object already created (it must offer IPersistStreamInit and
    // IDispatch). Throws ControlCreateError.
    static std::unique_ptr<OlePort> fromObject(IUnknown* object, const GUID& clsid,
                                               std::span<const uint8_t> state);

    void putAddress(std::string_view text) override;
    void putAddress(double number) override;
    int32_t address() override;
    int32_t value() override;
    void putValue(int32_t v) override;
    void putValue(std::string_view text) override;

    // The control's bursts, or null when it offers none. Lives as long as this object.
    PortBurst* burst() { return burst_ ? this : nullptr; }

private:
    OlePort(ComPtr<IDispatch> dispatch, ComPtr<vesko::IPortProperties> properties,
            ComPtr<vesko::IPortBurst> burst)
        : dispatch_(std::move(dispatch)),
          properties_(std::move(properties)),
          burst_(std::move(burst)) {}
    // An argument converted for a direct put, and what the conversion gave.
    template <class T>
    struct Conversion {
        T argument;
        HRESULT result;
        LONG value;
    };
    // The argument as the properties' type by Invoke's own rule, from *last when it holds the
    // same argument; throws AutomationError with the conversion's message.
    template <class T, class A>
    static LONG converted(std::optional<Conversion<T>>& last, const A& argument,
                          ole::Variant (*make)(A));
    void putLateBound(DISPID id, const ole::Variant& argument);
    void putDirect(DISPID id, LONG value);
    int32_t get(DISPID id);
    bool begin() noexcept override;
    void end() noexcept override;

    ComPtr<IDispatch> dispatch_;
    // Null: the control is called late-bound.
    ComPtr<vesko::IPortProperties> properties_;
    ComPtr<vesko::IPortBurst> burst_;
    // The last text and the last number converted for a direct put: every tick puts the same base
    // address text to one control and the same numbers to the others, and a conversion depends
    // on nothing but its argument.
    std::optional<Conversion<std::string>> lastText_;
    std::optional<Conversion<double>> lastNumber_;
};

}  // namespace pinlark
