// Dialogs built from a module's dialog templates.
//
// The window layer shows them: it installs a dialog runner once per module (AfxSetDialogRunner)
// that builds the window from the template and runs it modally. Code without a window layer (the
// command-line tools, the tests) runs without one, and DoModal then reports that the dialog could
// not be shown.
#pragma once

#include "olectl/afx.h"

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// Shows dialog template nIDTemplate of module hInstance modally and returns how it was ended
// (IDOK, IDCANCEL, ...), or -1 when it cannot be shown.
using AfxDialogRunner = int (*)(HINSTANCE hInstance, UINT nIDTemplate);

// Installs the runner of the current module (null removes it); returns the previous one.
AfxDialogRunner AfxSetDialogRunner(AfxDialogRunner pfnRunner);

class CDialog {
public:
    // A dialog on template nIDTemplate of the current module. Owner windows belong to the window
    // layer; a dialog built here has none.
    explicit CDialog(UINT nIDTemplate) : m_nIDTemplate(nIDTemplate) {}

    // Returns when the dialog has been closed: IDOK, IDCANCEL, or -1 when it cannot be shown.
    int DoModal();

    UINT GetTemplateID() const { return m_nIDTemplate; }

private:
    UINT m_nIDTemplate;
};
