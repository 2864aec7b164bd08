// ctlhost's plain C++ side: what a control test container does with a control, without windows.
//
//   registry --ListRegisteredControls--> the chooser
//   ControlSite: create by ProgID or class id --> properties and methods from the type
//   information --> get/put/invoke late-bound --> draw (IViewObject) --> Properties verb -->
//   save/load its state to a file (class id + the saved state bytes)
//
// Every operation returns false with a message a user can act on; nothing throws.
#pragma once

#include <string>
#include <vector>

#include "ole/ole.h"
#include "ole/view.h"

namespace ctlhost {

struct RegisteredControl {
    std::string progId;  // may be empty
    std::string name;    // the class's user type name
    CLSID clsid;
};
// The classes that the registry marks as controls, in registry order.
bool ListRegisteredControls(std::vector<RegisteredControl>* out, std::string* error);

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
bool DecodeStateFile(const std::string& bytes, CLSID* clsid, std::string* state,
                     std::string* error);

class ControlSite {
public:
    // A fresh control of the class named by ProgID or "{class id}".
    bool Create(const std::string& progIdOrClsid, std::string* error);
    // A control of the file's class with the file's saved state.
    bool LoadFromFile(const std::string& path, std::string* error);
    bool SaveToFile(const std::string& path, std::string* error) const;
    void Release();

    bool HasControl() const { return static_cast<bool>(disp_); }
    const CLSID& ClassId() const { return clsid_; }
    std::vector<Property> Properties() const;
    std::vector<Method> Methods() const;
    // Puts the text; the late-bound layer converts it to the property's type.
    bool SetProperty(DISPID id, const std::string& text, std::string* error);
    bool InvokeMethod(DISPID id, std::string* error);
    // Draws the control's picture into bounds of hdc (a begun QPainter).
    bool Draw(HDC hdc, const RECTL& bounds, std::string* error) const;
    // Runs the Properties verb and returns when its frame is closed.
    bool ShowPropertyFrame(std::string* error);

private:
    bool Start(const CLSID& clsid, const std::string* state, std::string* error);
    ComPtr<IDispatch> disp_;
    CLSID clsid_{};
};

}  // namespace ctlhost
