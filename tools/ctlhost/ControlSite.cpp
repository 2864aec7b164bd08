/*
 * Hosts a single COM control in the tool's own process: it creates the control, lists and changes
 * its properties, calls its methods, draws it and keeps its state in a file. Create and
 * LoadFromFile both end in Start, which takes over the new control only once it is fully
 * initialised, so a failed attempt leaves the current one in place. SaveToFile stores the class id
 * along with the state, which lets LoadFromFile recreate the control from the file alone. Failures
 * come back as a Status with readable text, except in the two listings, which leave out what
 * cannot be described.
 */
#include "ControlSite.h"

#include <fstream>
#include <sstream>

#include "base/status.h"
#include "ole/classreg.h"
#include "ole/com.h"
#include "ole/typelib.h"
#include "trust/safe_file.h"

namespace ctlhost {
namespace {

// The first line of every state file. It is compared as a whole, so changing it makes the files
// saved so far unreadable.
constexpr const char* kStateMagic = "KCTLSTATE 1";
// The saved state of a control is small; a larger count is a damaged or foreign file.
constexpr size_t kMaxState = 1 << 20;

// Builds the text for a failed call. The control's own description comes first, but only for
// DISP_E_EXCEPTION, the one result for which Invoke fills in the exception record; otherwise the
// text is the HRESULT's message with any further detail in brackets.
std::string Describe(HRESULT hr, ole::ExcepInfo* ei = nullptr) {
    if (hr == DISP_E_EXCEPTION && ei != nullptr) {
        if (std::string text = ei->Description(); !text.empty()) {
            return text;
        }
    }
    std::string detail = ole::LastErrorDetail();
    return HResultMessage(hr) + (detail.empty() ? "" : " (" + detail + ")");
}

// Converts the variant in place, so the caller's value is a string afterwards. A value that cannot
// be converted, such as an object with no usable default value, gets a placeholder instead of an
// error.
std::string VariantText(ole::Variant& v) {
    if (v.ChangeType(VT_BSTR) != S_OK) {
        return "(no text form)";
    }
    return BstrToUtf8(v->bstrVal);
}

// Runs body with the control's type description; a control without one simply has no members
// to show.
template <class F>
void WithTypeAttr(IDispatch* disp, F body) {
    ComPtr<ITypeInfo> ti;
    // The null check lets Properties and Methods be called before any control exists; they then
    // return empty lists.
    if (disp == nullptr || FAILED(disp->GetTypeInfo(0, LOCALE_EN_US, ti.Put()))) {
        return;
    }
    TYPEATTR* attr = nullptr;
    if (FAILED(ti->GetTypeAttr(&attr))) {
        return;
    }
    // The TYPEATTR belongs to the type description and is valid only until the release below, so
    // body has to copy what it wants to keep.
    body(ti.Get(), *attr);
    ti->ReleaseTypeAttr(attr);
}

// GetNames puts the member's own name first and parameter names after it, so room for one name is
// enough.
std::string MemberName(ITypeInfo* ti, MEMBERID id) {
    ole::Bstr name;
    UINT n = 0;
    ti->GetNames(id, name.Put(), 1, &n);
    return name.Utf8();
}

}  // namespace

base::Status ListRegisteredControls(std::vector<RegisteredControl>* out) {
    // Cleared first, so a failed listing leaves no old entries behind.
    out->clear();
    std::vector<ole::classreg::RegisteredClass> classes;
    HRESULT hr = ole::classreg::ListClasses(&classes);
    if (FAILED(hr)) {
        return base::Status::Error("The registry cannot be read: " + Describe(hr));
    }
    for (const auto& c : classes) {
        if (c.isControl) {
            // A class without a name is still offered, under its key.
            out->push_back(
                RegisteredControl{c.progId, c.typeName.empty() ? c.key : c.typeName, c.clsid});
        }
    }
    return base::Status::Ok();
}

// Three text lines followed by the raw state with nothing after it. A state of "abc" gives a third
// line of 3 and then those three bytes.
std::string EncodeStateFile(const CLSID& clsid, const std::string& state) {
    return std::string(kStateMagic) + "\n" + GuidToString(clsid) + "\n" +
           std::to_string(state.size()) + "\n" + state;
}

// Reverses EncodeStateFile. `state` is written only on success, while `clsid` may already be set
// when a later check fails, so callers should use neither unless the result is Ok.
base::Status DecodeStateFile(const std::string& bytes, CLSID* clsid, std::string* state) {
    std::istringstream in(bytes);
    std::string magic, id, count;
    if (!std::getline(in, magic) || magic != kStateMagic) {
        return base::Status::Error("This is no control state file (it must begin with \"" +
                                   std::string(kStateMagic) + "\").");
    }
    if (!std::getline(in, id) || !GuidFromString(id, clsid)) {
        return base::Status::Error("The state file's second line is no class id.");
    }
    size_t n = 0;
    // The order of the checks matters: stoul runs only on one to seven digits, so it can neither
    // throw nor overflow. Seven digits suffice because the limit, 1048576, has seven; 9999999 gets
    // as far as the conversion and is then refused by the comparison.
    if (!std::getline(in, count) || count.empty() ||
        count.find_first_not_of("0123456789") != std::string::npos || count.size() > 7 ||
        (n = std::stoul(count)) > kMaxState) {
        return base::Status::Error(
            "The state file's third line is no byte count (at most 1048576).");
    }
    const size_t start = static_cast<size_t>(in.tellg());
    // The sizes must be equal, so surplus bytes are refused as well as missing ones: a count of 5
    // followed by 3 or by 8 bytes is an error.
    if (bytes.size() - start != n) {
        return base::Status::Error("The state file holds " + std::to_string(bytes.size() - start) +
                                   " bytes of state, but says " + std::to_string(n) +
                                   ": it is cut short or damaged.");
    }
    *state = bytes.substr(start);
    return base::Status::Ok();
}

// Accepts either form of name. The text is tried as a class id first and looked up as a ProgID
// only if it is not one.
base::Status ControlSite::Create(const std::string& progIdOrClsid) {
    CLSID clsid{};
    if (!GuidFromString(progIdOrClsid, &clsid)) {
        HRESULT hr = CLSIDFromProgIDUtf8(progIdOrClsid, &clsid);
        if (FAILED(hr)) {
            return base::Status::Error("No control class is registered as \"" + progIdOrClsid +
                                       "\": " + Describe(hr));
        }
    }
    return Start(clsid, nullptr);
}

// A null `state` asks for a new control; any other pointer, even to an empty string, loads what it
// points to. COM must already be initialised on the calling thread.
base::Status ControlSite::Start(const CLSID& clsid, const std::string* state) {
    ComPtr<IDispatch> disp;
    HRESULT hr =
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, disp.PutVoid());
    if (FAILED(hr)) {
        return base::Status::Error("The control " + GuidToString(clsid) +
                                   " cannot be created: " + Describe(hr));
    }
    ComPtr<IPersistStreamInit> persist;
    // The result runs on through `hr`, so a control without IPersistStreamInit ends in the error
    // below just as a failed InitNew or Load does. Exactly one of those two is called, as the
    // interface requires.
    hr = disp->QueryInterface(IID_IPersistStreamInit, persist.PutVoid());
    if (SUCCEEDED(hr)) {
        if (state == nullptr) {
            hr = persist->InitNew();
        } else {
            ComPtr<IStream> stm;
            hr = CreateStreamOnMemory(state->data(), state->size(), stm.Put());
            if (SUCCEEDED(hr)) {
                hr = persist->Load(stm.Get());
            }
        }
    }
    if (FAILED(hr)) {
        return base::Status::Error(std::string("The control's state cannot be ") +
                                   (state == nullptr ? "initialised: " : "loaded: ") +
                                   Describe(hr));
    }
    // Reached only when every step has succeeded. The class id is set together with the control
    // because SaveToFile writes the two as a pair.
    disp_ = std::move(disp);
    clsid_ = clsid;
    return base::Status::Ok();
}

base::Status ControlSite::LoadFromFile(const std::string& path) {
    // Binary mode keeps the bytes as stored; translated line ends would change the state and upset
    // its byte count.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return base::Status::Error("The file \"" + path + "\" cannot be opened.");
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    CLSID clsid{};
    std::string state;
    // The file is decoded in full before Start is called, so a damaged one never gets as far as
    // creating a control.
    if (const base::Status decoded = DecodeStateFile(bytes.str(), &clsid, &state);
        !decoded.IsOk()) {
        return base::Status::Error("\"" + path + "\": " + decoded.Message());
    }
    return Start(clsid, &state);
}

base::Status ControlSite::SaveToFile(const std::string& path) const {
    if (!disp_) {
        return base::Status::Error("There is no control to save; create one first.");
    }
    ComPtr<IPersistStreamInit> persist;
    ComPtr<IStream> stm;
    std::string state;
    // Each step runs only if the one before it succeeded, so a single check afterwards reports the
    // first failure.
    HRESULT hr = disp_->QueryInterface(IID_IPersistStreamInit, persist.PutVoid());
    if (SUCCEEDED(hr)) {
        hr = CreateStreamOnMemory(nullptr, 0, stm.Put());
    }
    if (SUCCEEDED(hr)) {
        // FALSE leaves the control's changed flag set, as its state is only in memory at this
        // point and writing the file may still fail.
        hr = persist->Save(stm.Get(), FALSE);
    }
    if (SUCCEEDED(hr)) {
        hr = GetMemoryStreamBytes(stm.Get(), &state);
    }
    if (FAILED(hr)) {
        return base::Status::Error("The control's state cannot be saved: " + Describe(hr));
    }
    // A new file renamed over the target, so a failed save leaves the old file whole; by the
    // kit's safe-file rules, so no link or folder another user planted decides where it goes.
    if (const base::Status saved = trust::ReplaceFile(path, EncodeStateFile(clsid_, state), 0666);
        !saved.IsOk()) {
        return base::Status::Error("The file \"" + path +
                                   "\" cannot be written: " + saved.Message() + ".");
    }
    return base::Status::Ok();
}

// Clears only the control. The class id stays behind, but SaveToFile looks at disp_ first and so
// does not use it.
void ControlSite::Release() {
    disp_ = nullptr;
}

std::vector<Property> ControlSite::Properties() const {
    std::vector<Property> out;
    WithTypeAttr(disp_.Get(), [&](ITypeInfo* ti, const TYPEATTR& attr) {
        // Goes through the variables of the type description, which is where a dispinterface keeps
        // its properties. One described only by get and put functions does not show up here.
        for (UINT i = 0; i < attr.cVars; ++i) {
            VARDESC* vd = nullptr;
            if (FAILED(ti->GetVarDesc(i, &vd))) {
                continue;
            }
            // The id and the read-only flag are copied out before ReleaseVarDesc, after which `vd`
            // must not be used.
            Property p{vd->memid, "", (vd->wVarFlags & VARFLAG_FREADONLY) != 0, ""};
            ti->ReleaseVarDesc(vd);
            p.name = MemberName(ti, p.id);
            ole::Variant v;
            ole::ExcepInfo ei;
            HRESULT hr = PropertyGet(disp_.Get(), p.id, &v, &ei, LOCALE_EN_US);
            // A property that cannot be read is still listed with its error as the value, so one
            // failing getter does not hide the others.
            p.value = SUCCEEDED(hr) ? VariantText(v) : "(error: " + Describe(hr, &ei) + ")";
            out.push_back(p);
        }
    });
    return out;
}

std::vector<Method> ControlSite::Methods() const {
    std::vector<Method> out;
    WithTypeAttr(disp_.Get(), [&](ITypeInfo* ti, const TYPEATTR& attr) {
        for (UINT i = 0; i < attr.cFuncs; ++i) {
            FUNCDESC* fd = nullptr;
            if (FAILED(ti->GetFuncDesc(i, &fd))) {
                continue;
            }
            // Only what a button can call: methods without parameters.
            if (fd->invkind == INVOKE_FUNC && fd->cParams == 0) {
                out.push_back(Method{fd->memid, MemberName(ti, fd->memid)});
            }
            // Runs for skipped functions as well, and only after the id has been read from `fd`.
            ti->ReleaseFuncDesc(fd);
        }
    });
    return out;
}

base::Status ControlSite::SetProperty(DISPID id, const std::string& text) {
    if (!disp_) {
        return base::Status::Error("There is no control; create one first.");
    }
    ole::ExcepInfo ei;
    // The value is passed as a string whatever the property's type, which leaves the conversion to
    // the receiving side. The temporary variant lives until the whole call has returned.
    HRESULT hr = PropertyPut(disp_.Get(), id, *ole::Variant::Text(text), &ei, LOCALE_EN_US);
    if (FAILED(hr)) {
        return base::Status::Error("\"" + text + "\" cannot be set: " + Describe(hr, &ei));
    }
    return base::Status::Ok();
}

base::Status ControlSite::InvokeMethod(DISPID id) {
    if (!disp_) {
        return base::Status::Error("There is no control; create one first.");
    }
    // Empty argument lists, matching the methods that Methods lists. The result pointer passed
    // below is null, so a return value is dropped.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ole::ExcepInfo ei;
    HRESULT hr = disp_->Invoke(id, GUID_NULL, LOCALE_EN_US, DISPATCH_METHOD, &none, nullptr,
                               ei.get(), nullptr);
    if (FAILED(hr)) {
        return base::Status::Error("The method failed: " + Describe(hr, &ei));
    }
    return base::Status::Ok();
}

base::Status ControlSite::Draw(HDC hdc, const RECTL& bounds) const {
    ComPtr<IViewObject> view;
    // The null check comes first, so QueryInterface is not called without a control; both cases
    // give the same message.
    if (!disp_ || FAILED(disp_->QueryInterface(IID_IViewObject, view.PutVoid()))) {
        return base::Status::Error("The control cannot draw itself.");
    }
    // DVASPECT_CONTENT with an index of -1 draws the whole control, fitted to `bounds` in the
    // logical units of `hdc`.
    HRESULT hr = view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, hdc, &bounds, nullptr,
                            nullptr, 0);
    if (FAILED(hr)) {
        return base::Status::Error("The control could not draw: " + Describe(hr));
    }
    return base::Status::Ok();
}

base::Status ControlSite::ShowPropertyFrame() {
    ComPtr<IOleControlVerbs> verbs;
    if (!disp_ || FAILED(disp_->QueryInterface(IID_IOleControlVerbs, verbs.PutVoid()))) {
        return base::Status::Error("The control has no Properties verb.");
    }
    ole::Bstr why;
    const HRESULT hr = verbs->DoVerb(OLEIVERB_PROPERTIES, why.Put());
    if (FAILED(hr)) {
        // The control's own explanation is preferred; the HRESULT's text is used only when DoVerb
        // left none.
        return base::Status::Error("The property frame cannot be shown: " +
                                   (why.Get() != nullptr ? why.Utf8() : Describe(hr)));
    }
    return base::Status::Ok();
}

}  // namespace ctlhost
