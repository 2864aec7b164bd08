/*
 * Builds the description of the fake component's type library in memory: the library's attributes
 * first, then a dispatch interface, an event interface and the coclass that ties them together.
 * The types refer to each other by GUID, so the coclass reaches both interfaces through DIID_DFake
 * and DIID_DFakeEvents. Nothing is written here; the generator passes the returned value to
 * WriteTypeLibFile.
 */
#include "fake_ids.h"

namespace fake {

ole::typelib::LibraryDesc Library() {
    using namespace ole::typelib;
    LibraryDesc lib;
    lib.guid = LIBID_Fake;
    lib.name = "FakeLib";
    lib.major = 1;
    lib.minor = 0;
    lib.lcid = 0x0409;
    lib.syskind = SYS_WIN32;
    lib.flags = LIBFLAG_FCONTROL;
    lib.help = "fake OLE Control module";
    // Both interfaces below name IID_IDispatch as their base, which is defined in stdole and not
    // in this library.
    lib.imports.push_back(ImportDesc{LIBID_stdole, 1, 0, "stdole"});

    TypeDesc disp;
    disp.name = "_DFake";
    disp.guid = DIID_DFake;
    disp.kind = TKIND_DISPATCH;
    disp.flags = TYPEFLAG_FHIDDEN;
    disp.help = "Dispatch interface for Fake Control";
    disp.implTypes = {ImplTypeDesc{IID_IDispatch, 0}};
    disp.members = {
        MemberDesc{"Address", 1, MemberKind::Property, VT_I4, {}, 0, "port number"},
        MemberDesc{"Bits", 2, MemberKind::Property, VT_I2, {}, 0, ""},
        MemberDesc{"Value", 3, MemberKind::Property, VT_I4, {}, 0, ""},
        MemberDesc{"Add",
                   4,
                   MemberKind::Method,
                   VT_I4,
                   {ParamDesc{"first", VT_I4, PARAMFLAG_FIN},
                    ParamDesc{"second", VT_BSTR, PARAMFLAG_FIN | PARAMFLAG_FOPT}},
                   0,
                   "adds"},
        MemberDesc{"AboutBox", DISPID_ABOUTBOX, MemberKind::Method, VT_VOID, {}, 0, ""},
    };

    TypeDesc events;
    events.name = "_DFakeEvents";
    events.guid = DIID_DFakeEvents;
    events.kind = TKIND_DISPATCH;
    events.help = "Event interface for Fake Control";
    events.implTypes = {ImplTypeDesc{IID_IDispatch, 0}};

    TypeDesc coclass;
    coclass.name = "Fake";
    coclass.guid = CLSID_FakeCtl;
    coclass.kind = TKIND_COCLASS;
    coclass.flags = TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL;
    coclass.help = "Fake Control";
    // The default entry without the source flag is the interface the control implements; the one
    // with it is the interface it calls to fire events.
    coclass.implTypes = {
        ImplTypeDesc{DIID_DFake, IMPLTYPEFLAG_FDEFAULT},
        ImplTypeDesc{DIID_DFakeEvents, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};

    lib.types = {disp, events, coclass};
    return lib;
}

}  // namespace fake
