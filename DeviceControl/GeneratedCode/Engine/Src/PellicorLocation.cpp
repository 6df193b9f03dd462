#include "DeviceControl/GeneratedCode/Engine/Inc/PellicorLocation.h"

#include "VXFramework/Utilities/Storage/RegistryKey.h"

using VX::StringT;

namespace {

constexpr int kLocalMachine = 2;

// A value read as text: true with its text, false when it is missing or no text.
bool ReadText(VX::LRegistryKey& key, const WCHAR* name, StringT<WCHAR, char>& text) {
    VX::Variant value;
    if (key.GetValue(name, value) != S_OK || !value.GetString())
        return false;
    text = StringT<WCHAR, char>(value.GetString());
    return true;
}

} // namespace

StringT<WCHAR, char> LocatePellicorLibrary() {
    auto drivers = VX::LRegistryKey::Create(kLocalMachine, u"Software\\Ostrum\\Audio\\Drivers");
    auto common = drivers ? drivers->GetSubKey(u"{3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}") : nullptr;
    StringT<WCHAR, char> folder, file;
    if (!common || !ReadText(*common, u"SoftwarePath", folder) ||
        !ReadText(*common, u"DeviceInterfaceLib", file))
        return {};
    return folder + u"\\" + file;
}
