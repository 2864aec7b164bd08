// Dialogs built from a module's dialog templates, and the control's property frame.
//
// The window layer shows them: it installs runners once per module (AfxSetDialogRunner,
// AfxSetPropertyFrameRunner) that build the windows from the templates and run them modally.
// Modules built with the window layer (library olectl_ui) get its runners installed at load;
// code without one (the command-line tools, the non-GUI tests) runs without runners, and DoModal
// then returns -1 with CDialog::GetErrorText() saying why.
//
// Why a window could not be shown travels back with the call (an out parameter of the runners),
// never through per-thread storage: a thread_local with a destructor would keep a module mapped
// after the host has unloaded it.
#pragma once

#include <string>
#include <vector>

#include "olectl/afx.h"

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// Shows dialog template nIDTemplate of module hInstance modally and returns how it was ended
// (IDOK, IDCANCEL for Escape and the close box, or the id of another button that ended it), or -1
// when it cannot be shown, with *pError saying why.
using AfxDialogRunner = int (*)(HINSTANCE hInstance, UINT nIDTemplate, std::string* pError);

// Installs the runner of the current module (null removes it); returns the previous one.
AfxDialogRunner AfxSetDialogRunner(AfxDialogRunner pfnRunner);

class COlePropertyPage;

// What a property frame shows: the pages (the frame holds one reference on each for its run) for
// one control object.
struct AfxPropertyFrameRequest {
    std::string caption;  // the frame's title
    HINSTANCE hInstance = nullptr;
    IDispatch* pControl = nullptr;
    std::vector<COlePropertyPage*> pages;
};
// Runs a property frame modally; IDOK, IDCANCEL, or -1 when it cannot be shown, with *pError
// saying why.
using AfxPropertyFrameRunner = int (*)(const AfxPropertyFrameRequest& request, std::string* pError);
AfxPropertyFrameRunner AfxSetPropertyFrameRunner(AfxPropertyFrameRunner pfnRunner);
AfxPropertyFrameRunner AfxGetPropertyFrameRunner();

class CDialog {
public:
    // A dialog on template nIDTemplate of the current module. Owner windows belong to the window
    // layer; a dialog built here has none.
    explicit CDialog(UINT nIDTemplate) : m_nIDTemplate(nIDTemplate) {}

    // Returns when the dialog has been closed: IDOK (OK, Enter on the default OK button),
    // IDCANCEL (Escape, the close box, a Cancel button), or -1 when it cannot be shown.
    int DoModal();
    // Why the last DoModal returned -1; empty after one that showed the dialog.
    const std::string& GetErrorText() const { return m_strError; }

    UINT GetTemplateID() const { return m_nIDTemplate; }

private:
    UINT m_nIDTemplate;
    std::string m_strError;
};
