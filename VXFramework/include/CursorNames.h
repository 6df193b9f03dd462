// The cursor names that controls hand to the application (LFrameworkApp::LoadCursorByName,
// GetCursorByName): one shared text per name, built on first use and kept until the process
// ends. Every caller passes these texts rather than literals, because the product's application
// recognises its own cursors by the identity of the text buffer, not by its characters: a name
// spelled out elsewhere is not one of its cursors.
#pragma once

#include "VXFramework/Utilities/Storage/StringT.h"

namespace VX::CursorNames {

#define VX_CURSOR_NAME(function, text)                                                             \
    inline const StringT<WCHAR, char>& function() {                                                \
        static const StringT<WCHAR, char> name(u##text);                                           \
        return name;                                                                               \
    }

// The system's cursors.
VX_CURSOR_NAME(Arrow, "UI_CURSOR_ARROW")
VX_CURSOR_NAME(IBeam, "UI_CURSOR_IBEAM")
VX_CURSOR_NAME(Wait, "UI_CURSOR_WAIT")
VX_CURSOR_NAME(Cross, "UI_CURSOR_CROSS")
VX_CURSOR_NAME(UpArrow, "UI_CURSOR_UP_ARROW")
VX_CURSOR_NAME(SizeAll, "UI_CURSOR_SIZE_ALL")
VX_CURSOR_NAME(SizeNwse, "UI_CURSOR_SIZE_NWSE")
VX_CURSOR_NAME(SizeNesw, "UI_CURSOR_SIZE_NESW")
VX_CURSOR_NAME(SizeWe, "UI_CURSOR_SIZE_WE")
VX_CURSOR_NAME(SizeNs, "UI_CURSOR_SIZE_NS")
VX_CURSOR_NAME(NoDrop, "UI_CURSOR_NO_DROP")
VX_CURSOR_NAME(Hand, "UI_CURSOR_HAND")
VX_CURSOR_NAME(AppStarting, "UI_CURSOR_APP_STARTING")
VX_CURSOR_NAME(Help, "UI_CURSOR_HELP")

// The product's cursors: drag and drop, splitters, rotation and magnification.
VX_CURSOR_NAME(DropMove, "UI_CURSOR_DROP_MOVE")
VX_CURSOR_NAME(DropCopy, "UI_CURSOR_DROP_COPY")
VX_CURSOR_NAME(SplitV, "UI_CURSOR_SPLIT_V")
VX_CURSOR_NAME(SplitH, "UI_CURSOR_SPLIT_H")
VX_CURSOR_NAME(Rotate, "UI_CURSOR_ROTATE")
VX_CURSOR_NAME(Mag, "UI_CURSOR_MAG")
VX_CURSOR_NAME(MagPlus, "UI_CURSOR_MAG_PLUS")
VX_CURSOR_NAME(MagMinus, "UI_CURSOR_MAG_MINUS")

#undef VX_CURSOR_NAME

// Whether a name is the shared text itself (the same buffer), not merely the same characters.
inline bool IsSameName(const StringT<WCHAR, char>& name, const StringT<WCHAR, char>& shared) {
    return name.c_str() == shared.c_str();
}

} // namespace VX::CursorNames
