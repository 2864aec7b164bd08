/*
 * Forwards dialog and property-frame requests to functions that a window layer installs at run
 * time, so this code needs no GUI library itself. The setters swap the pointer atomically and
 * return the previous one, which lets a caller restore it. With no runner installed, DoModal
 * returns -1 and leaves an explanation in m_strError.
 */
#include "olectl/dialog.h"

#include <atomic>

namespace {
// One runner of each kind per module: each module links its own copy of this library.
std::atomic<AfxDialogRunner> g_runner{nullptr};
std::atomic<AfxPropertyFrameRunner> g_frameRunner{nullptr};
}  // namespace

AfxDialogRunner AfxSetDialogRunner(AfxDialogRunner pfnRunner) {
    return g_runner.exchange(pfnRunner);
}

AfxPropertyFrameRunner AfxSetPropertyFrameRunner(AfxPropertyFrameRunner pfnRunner) {
    return g_frameRunner.exchange(pfnRunner);
}

AfxPropertyFrameRunner AfxGetPropertyFrameRunner() {
    return g_frameRunner.load();
}

int CDialog::DoModal() {
    m_strError.clear();
    AfxDialogRunner runner = g_runner.load();
    if (runner == nullptr) {
        m_strError =
            "This module was built without its window layer, so it cannot show "
            "dialogs. Use a build made with the graphical parts (KIT_GUI).";
        return -1;
    }
    const int result = runner(AfxGetInstanceHandle(), m_nIDTemplate, &m_strError);
    // A runner may fail without giving a reason; callers still get a text.
    if (result == -1 && m_strError.empty()) {
        m_strError = "Dialog " + std::to_string(m_nIDTemplate) + " could not be shown.";
    }
    return result;
}
