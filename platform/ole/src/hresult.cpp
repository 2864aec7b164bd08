/*
 * Turns a status code into a text for people. A constant table pairs known codes, successes
 * included, with fixed wording, and the lookup walks it from the top. A code without an entry
 * still yields a text, one that carries its number, so callers never get an empty answer.
 */
#include <cstdio>

#include "ole/ole.h"

namespace {

// One row of the table. The text points to a string literal, so the row owns nothing and the whole
// table can be constexpr.
struct Message {
    HRESULT hr;
    const char* text;
};

// The texts hosts show to users; they follow the object model's own wording.
constexpr Message kMessages[] = {
    {S_OK, "The operation completed successfully."},
    {S_FALSE, "The operation completed with a negative answer."},
    {E_NOTIMPL, "Not implemented"},
    {E_NOINTERFACE, "No such interface supported"},
    {E_POINTER, "Invalid pointer"},
    {E_ABORT, "Operation aborted"},
    {E_FAIL, "Unspecified error"},
    {E_UNEXPECTED, "Catastrophic failure"},
    {E_ACCESSDENIED, "Access is denied."},
    {E_OUTOFMEMORY, "Out of memory"},
    {E_INVALIDARG, "The parameter is incorrect."},
    {STG_E_INVALIDFUNCTION, "Unable to perform requested operation."},
    {STG_E_FILENOTFOUND, "The file could not be found."},
    {STG_E_WRITEFAULT, "A disk error occurred during a write operation."},
    {STG_E_READFAULT, "A disk error occurred during a read operation."},
    {CLASS_E_NOAGGREGATION, "Class does not support aggregation"},
    {CLASS_E_CLASSNOTAVAILABLE, "Class not available"},
    {REGDB_E_READREGDB, "Could not read key from registry"},
    {REGDB_E_WRITEREGDB, "Could not write key to registry"},
    {REGDB_E_KEYMISSING, "Could not find the key in the registry"},
    {REGDB_E_CLASSNOTREG, "Class not registered"},
    {SELFREG_E_TYPELIB, "Failed to register or unregister the type library"},
    {SELFREG_E_CLASS, "Failed to register or unregister the class"},
    {CO_E_CLASSSTRING, "Invalid class string"},
    {CO_E_DLLNOTFOUND, "DLL for class not found"},
    {CO_E_ERRORINDLL, "Error in the DLL"},
    {DISP_E_UNKNOWNINTERFACE, "Unknown interface."},
    {DISP_E_MEMBERNOTFOUND, "Member not found"},
    {DISP_E_PARAMNOTFOUND, "Parameter not found."},
    {DISP_E_TYPEMISMATCH, "Type mismatch"},
    {DISP_E_UNKNOWNNAME, "Unknown name."},
    {DISP_E_NONAMEDARGS, "Does not support named arguments."},
    {DISP_E_BADVARTYPE, "Bad variable type."},
    {DISP_E_EXCEPTION, "Exception occurred."},
    {DISP_E_OVERFLOW, "Overflow"},
    {DISP_E_BADINDEX, "Invalid index."},
    {DISP_E_BADPARAMCOUNT, "Invalid number of parameters"},
    {DISP_E_PARAMNOTOPTIONAL, "Parameter not optional."},
    {TYPE_E_LIBNOTREGISTERED, "Library not registered."},
    {TYPE_E_ELEMENTNOTFOUND, "Element not found."},
    {TYPE_E_CANTLOADLIBRARY, "Error loading type library/DLL."},
    {TYPE_E_INVDATAREAD, "Old format or invalid type library."},
    {TYPE_E_REGISTRYACCESS, "Error accessing the OLE registry."},
};

}  // namespace

// The first row with the same code wins, so a second row for a code would never be reached. The
// order of rows has no other effect.
std::string HResultMessage(HRESULT hr) {
    for (const Message& m : kMessages) {
        if (m.hr == hr) {
            return m.text;
        }
    }
    // The longest result is 29 characters and a terminator, so 48 bytes leave room to spare.
    char buf[48];
    // The cast gives %X the unsigned argument it requires; a code of -1 prints as 0xFFFFFFFF.
    std::snprintf(buf, sizeof buf, "Unexpected error (0x%08X)", static_cast<unsigned>(hr));
    return buf;
}
