// Where the client library lies: the registry's common key names its folder ("SoftwarePath") and
// file ("DeviceInterfaceLib").
#pragma once

#include "VXFramework/Utilities/Storage/StringT.h"

// SoftwarePath + "\" + DeviceInterfaceLib under HKLM\Software\Ostrum\Audio\Drivers\{common GUID};
// empty when the key or either value cannot be read as text (the binding then takes its default).
VX::StringT<WCHAR, char> LocatePellicorLibrary();
