/*
 * Supplies the base defaults: commands stay unhandled, and a missing resource becomes an
 * exception.
 */
#include "platform/mfc/Object.h"

BOOL CCmdTarget::OnCmdMsg(UINT, int, void*, void*) {
    return FALSE;
}

const char* CResourceException::what() const noexcept {
    return "A required resource was unavailable.";
}

void AfxThrowResourceException() {
    throw CResourceException();
}
