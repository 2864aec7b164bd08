// Writes the type library VESKOLib (resource TYPELIB 1 of VESKO.OCX) to the file named by the
// only argument. Run by the build.
#include <cstdio>

#include "ole/typelib.h"
#include "vesko/vesko.h"

namespace {

using ole::typelib::ImplTypeDesc;
using ole::typelib::LibraryDesc;
using ole::typelib::MemberDesc;
using ole::typelib::MemberKind;
using ole::typelib::TypeDesc;

// Describes one type library in memory and passes it to WriteTypeLibFile. The description holds a
// dispatch interface, an event interface and the coclass that refers to both by GUID. The exit
// code is 0 when the file is written, 1 when writing fails and 2 for a wrong number of arguments.
LibraryDesc VeskoLib() {
    LibraryDesc lib;
    lib.guid = vesko::LIBID_VESKOLib;
    lib.name = "VESKOLib";
    lib.major = 1;
    lib.minor = 0;
    lib.lcid = LOCALE_EN_US;
    lib.syskind = SYS_WIN32;
    lib.flags = LIBFLAG_FCONTROL;
    // Registration writes this text as the value of the library's 1.0 key.
    lib.help = "vesko OLE Control module";
    // Both interfaces below name IDispatch from stdole as their base, so the library has to import
    // it.
    lib.imports.push_back({LIBID_stdole, 1, 0, "stdole"});

    TypeDesc disp;
    disp.name = "_DVesko";
    disp.guid = vesko::DIID_DVesko;
    disp.kind = TKIND_DISPATCH;
    disp.flags = TYPEFLAG_FHIDDEN;
    disp.help = "Dispatch interface for Vesko Control";
    disp.implTypes = {ImplTypeDesc{IID_IDispatch, 0}};  // the base, from stdole
    // The ids are the constants that callers pass to Invoke, so names, ids and types must agree
    // with the control.
    disp.members = {
        MemberDesc{"Address", vesko::DISPID_Address, MemberKind::Property, VT_I4, {}, 0, ""},
        MemberDesc{"Bits", vesko::DISPID_Bits, MemberKind::Property, VT_I2, {}, 0, ""},
        MemberDesc{"Value", vesko::DISPID_Value, MemberKind::Property, VT_I4, {}, 0, ""},
        MemberDesc{"AboutBox", DISPID_ABOUTBOX, MemberKind::Method, VT_VOID, {}, 0, ""},
    };

    TypeDesc events;
    events.name = "_DVeskoEvents";
    events.guid = vesko::DIID_DVeskoEvents;
    events.kind = TKIND_DISPATCH;
    events.help = "Event interface for Vesko Control";
    events.implTypes = {ImplTypeDesc{IID_IDispatch, 0}};

    TypeDesc coclass;
    coclass.name = "Vesko";
    coclass.guid = vesko::CLSID_Vesko;
    coclass.kind = TKIND_COCLASS;
    coclass.flags = TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL;
    coclass.help = "Vesko Control";
    // Two defaults do not clash: one is the interface the control implements, the other, marked as
    // source, is the one it calls for events.
    coclass.implTypes = {
        ImplTypeDesc{vesko::DIID_DVesko, IMPLTYPEFLAG_FDEFAULT},
        ImplTypeDesc{vesko::DIID_DVeskoEvents, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE},
    };

    lib.types = {disp, events, coclass};
    return lib;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.tlb\n", argv[0]);
        return 2;
    }
    return ole::typelib::WriteTypeLibFile(VeskoLib(), argv[1]) ? 0 : 1;
}
