// What the application layer's files share and do not offer.
#pragma once

namespace mfc {

// Frees the calling thread's temporary window objects (CWnd::FromHandle).
void DeleteTemporaryWindows();
// Unregisters the classes that AfxRegisterWndClass made (a class with windows stays).
void UnregisterFrameworkClasses();

} // namespace mfc
