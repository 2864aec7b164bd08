#include "olectl/dialog.h"

#include <atomic>
#include <utility>

namespace {
// One runner of each kind per module: each module links its own copy of this library.
std::atomic<AfxDialogRunner> g_runner{nullptr};
std::atomic<AfxPropertyFrameRunner> g_frameRunner{nullptr};
thread_local std::string t_dialogError;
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

std::string AfxGetDialogError() {
    return t_dialogError;
}

void AfxSetDialogError(std::string text) {
    t_dialogError = std::move(text);
}

int CDialog::DoModal() {
    AfxDialogRunner runner = g_runner.load();
    if (runner == nullptr) {
        AfxSetDialogError(
            "This module was built without its window layer, so it cannot show "
            "dialogs. Use a build made with the graphical parts (KIT_GUI).");
        return -1;
    }
    return runner(AfxGetInstanceHandle(), m_nIDTemplate);
}
