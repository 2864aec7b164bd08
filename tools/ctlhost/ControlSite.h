// ctlhost's plain C++ side: what a control test container does with a control, without windows.
//
//   registry --ListRegisteredControls--> the chooser
//   ControlSite: create by ProgID or class id --> properties and methods from the type
//   information --> get/put/invoke late-bound --> draw (IViewObject) --> Properties verb -->
//   save/load its state to a file (class id + the saved state bytes)
//
// Every operation answers a base::Status with a message a user can act on; nothing throws.
#pragma once

#include <string>
#include <vector>

#include "base/status.h"
#include "ole/ole.h"
#include "ole/view.h"

namespace ctlhost {

struct RegisteredControl {
    std::string progId;  // may be empty
    std::string name;    // the class's user type name
    CLSID clsid;
};
// The classes that the registry marks as controls, in registry order.
base::Status ListRegisteredControls(std::vector<RegisteredControl>* out);

struct Property {
    DISPID id;
    std::string name;
    bool readOnly;
    std::string value;  // current value as text, or the error reading it
};

struct Method {
    DISPID id;
    std::string name;
};

// State files: "KCTLSTATE" and format version 1 on the first line, the class id in braces on the
// second, the byte count of the saved state on the third, then exactly that many bytes.
std::string EncodeStateFile(const CLSID& clsid, const std::string& state);
base::Status DecodeStateFile(const std::string& bytes, CLSID* clsid, std::string* state);

class ControlSite {
public:
    // A fresh control of the class named by ProgID or "{class id}".
    base::Status Create(const std::string& progIdOrClsid);
    // A control of the file's class with the file's saved state.
    base::Status LoadFromFile(const std::string& path);
    base::Status SaveToFile(const std::string& path) const;
    void Release();

    bool HasControl() const { return static_cast<bool>(disp_); }
    const CLSID& ClassId() const { return clsid_; }
    std::vector<Property> Properties() const;
    std::vector<Method> Methods() const;
    // Puts the text; the late-bound layer converts it to the property's type.
    base::Status SetProperty(DISPID id, const std::string& text);
    base::Status InvokeMethod(DISPID id);
    // Draws the control's picture into bounds of hdc (a begun QPainter).
    base::Status Draw(HDC hdc, const RECTL& bounds) const;
    // Runs the Properties verb and returns when its frame is closed.
    base::Status ShowPropertyFrame();

private:
    base::Status Start(const CLSID& clsid, const std::string* state);
    ComPtr<IDispatch> disp_;
    CLSID clsid_{};
};

}  // namespace ctlhost
