// Identifiers and description of the fake component the loader, type library and resource tests
// build: a tiny module with the four entry points whose objects count themselves.
#pragma once

#include "ole/typelib.h"

namespace fake {

inline constexpr CLSID CLSID_FakeCtl = {
    0x5C0FFEE1, 0x1111, 0x4A4A, {0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}};
inline constexpr CLSID CLSID_FakePage = {
    0x5C0FFEE2, 0x1111, 0x4A4A, {0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}};
inline constexpr GUID LIBID_Fake = {
    0x5C0FFEE0, 0x1111, 0x4A4A, {0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}};
inline constexpr IID DIID_DFake = {
    0x5C0FFEE3, 0x1111, 0x4A4A, {0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}};
inline constexpr IID DIID_DFakeEvents = {
    0x5C0FFEE4, 0x1111, 0x4A4A, {0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}};

inline constexpr const char* kProgId = "OleTest.FakeCtl.1";
inline constexpr DWORD kMiscStatus = 0x20591;

// Dispatch ids of the fake object.
inline constexpr DISPID DISPID_Name = 1;       // get: STRING 1 read by the module itself
inline constexpr DISPID DISPID_LiveCount = 2;  // get: objects of the module alive now

ole::typelib::LibraryDesc Library();

}  // namespace fake
