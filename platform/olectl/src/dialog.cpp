#include "olectl/dialog.h"

#include <atomic>

namespace {
// One runner per module: each module links its own copy of this library.
std::atomic<AfxDialogRunner> g_runner{nullptr};
}  // namespace

AfxDialogRunner AfxSetDialogRunner(AfxDialogRunner pfnRunner) {
    return g_runner.exchange(pfnRunner);
}

int CDialog::DoModal() {
    AfxDialogRunner runner = g_runner.load();
    if (runner == nullptr) {
        return -1;
    }
    return runner(AfxGetInstanceHandle(), m_nIDTemplate);
}
