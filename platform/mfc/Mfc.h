// The application layer in one include: objects, threads and the application, windows with their
// message maps and modal loop, window classes.
#pragma once

#include "platform/mfc/MessageMap.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/WinApp.h"
#include "platform/mfc/WinThread.h"
#include "platform/mfc/Wnd.h"
