/*
 * Checks the text given for HRESULT values and the sign rule behind SUCCEEDED and FAILED. A table
 * pairs known codes with their exact messages, and a separate test covers a code that has no
 * message of its own, where the text must carry the number instead.
 */
#include <gtest/gtest.h>

#include "kittest/row_name.h"
#include "ole/ole.h"

namespace {

struct Text {
    const char* name;
    HRESULT hr;
    const char* message;
};

class HResultText : public ::testing::TestWithParam<Text> {};

TEST_P(HResultText, IsTheStandardMessage) {
    EXPECT_EQ(HResultMessage(GetParam().hr), GetParam().message);
}

// The comparison is exact, final full stops included: "Exception occurred." ends with one and
// "Type mismatch" does not, so the texts can't be made uniform without failing rows.
INSTANTIATE_TEST_SUITE_P(
    HResult, HResultText,
    ::testing::Values(
        Text{"type_mismatch", DISP_E_TYPEMISMATCH, "Type mismatch"},
        Text{"overflow", DISP_E_OVERFLOW, "Overflow"},
        Text{"class_not_registered", REGDB_E_CLASSNOTREG, "Class not registered"},
        Text{"member_not_found", DISP_E_MEMBERNOTFOUND, "Member not found"},
        Text{"bad_param_count", DISP_E_BADPARAMCOUNT, "Invalid number of parameters"},
        Text{"exception", DISP_E_EXCEPTION, "Exception occurred."},
        Text{"not_implemented", E_NOTIMPL, "Not implemented"},
        Text{"no_interface", E_NOINTERFACE, "No such interface supported"},
        Text{"unspecified", E_FAIL, "Unspecified error"},
        Text{"out_of_memory", E_OUTOFMEMORY, "Out of memory"},
        Text{"invalid_arg", E_INVALIDARG, "The parameter is incorrect."},
        Text{"access_denied", E_ACCESSDENIED, "Access is denied."},
        Text{"class_not_available", CLASS_E_CLASSNOTAVAILABLE, "Class not available"},
        Text{"registry_access", TYPE_E_REGISTRYACCESS, "Error accessing the OLE registry."},
        Text{"class_string", CO_E_CLASSSTRING, "Invalid class string"},
        Text{"dll_not_found", CO_E_DLLNOTFOUND, "DLL for class not found"},
        Text{"error_in_dll", CO_E_ERRORINDLL, "Error in the DLL"},
        Text{"lib_not_registered", TYPE_E_LIBNOTREGISTERED, "Library not registered."},
        Text{"cant_load_library", TYPE_E_CANTLOADLIBRARY, "Error loading type library/DLL."}),
    kittest::RowName());

// The fallback prints the value as 0x and upper-case hexadecimal digits, so a caller can still
// look the code up.
TEST(HResult, UnknownCodeNamesItsValue) {
    EXPECT_EQ(HResultMessage(MakeHr(0x8BADF00D)), "Unexpected error (0x8BADF00D)");
}

// S_FALSE is 1, not negative, and so counts as success although it differs from S_OK. 0x80040200
// has its top bit set, which makes it negative as a signed HRESULT; the casts to uint32_t let the
// bits be compared with unsigned literals.
TEST(HResult, SuccessAndFailureFollowTheSignBit) {
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(FAILED(SELFREG_E_TYPELIB));
    EXPECT_EQ(static_cast<uint32_t>(SELFREG_E_TYPELIB), 0x80040200u);
    EXPECT_EQ(static_cast<uint32_t>(SELFREG_E_CLASS), 0x80040201u);
}

}  // namespace
