// The user-mode Win32 layer in one include: what a program or module of the system includes in
// place of the Windows headers. Each header below says what it offers and how it behaves here.
#pragma once

#include "platform/base/Status.h"
#include "platform/base/Types.h"

#include "platform/win32/Avrt.h"
#include "platform/win32/Console.h"
#include "platform/win32/DebugOutput.h"
#include "platform/win32/Events.h"
#include "platform/win32/FileSearch.h"
#include "platform/win32/Files.h"
#include "platform/win32/GlobalMemory.h"
#include "platform/win32/Handles.h"
#include "platform/win32/InterlockedList.h"
#include "platform/win32/LastError.h"
#include "platform/win32/LowIo.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Modules.h"
#include "platform/win32/Mutexes.h"
#include "platform/win32/Paths.h"
#include "platform/win32/Registry.h"
#include "platform/win32/RuntimeText.h"
#include "platform/win32/ShellFolders.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Threads.h"
#include "platform/win32/Time.h"
#include "platform/win32/Waits.h"
