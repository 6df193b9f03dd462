// Key codes and the parameters of input events. A key is one 32-bit code with a fixed layout
// (KeyCode); mouse and key events travel from the OS window through the window host to the
// controls as small counted parameter objects, which are also the parameters of the controls'
// mouse and click notifications. The three pointer parameters with modifiers come from
// process-wide reuse pools (the next one created takes the block freed last); LPointParam and
// LKeyParam come from the heap. UI thread only.
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"
#include "VXFramework/Utilities/Geometry/PointT.h"
#include "VXFramework/Utilities/Storage/RCPtrArray.h"
#include "VXFramework/Utilities/Storage/ReuseAllocator.h"

namespace VX {

class LControl;

// Modifier bits of mouse and key events. A sided bit always comes with its generic one.
namespace Modifiers {
constexpr ULONG kCtrl = 0x1;
constexpr ULONG kLeftCtrl = 0x2;
constexpr ULONG kRightCtrl = 0x4;
constexpr ULONG kShift = 0x8;
constexpr ULONG kLeftShift = 0x10;
constexpr ULONG kRightShift = 0x20;
constexpr ULONG kAlt = 0x40;
constexpr ULONG kLeftAlt = 0x80;
constexpr ULONG kRightAlt = 0x100;
constexpr ULONG kWin = 0x200;
constexpr ULONG kLeftWin = 0x400;
constexpr ULONG kRightWin = 0x800;
constexpr ULONG kFurther = 0x1000;
} // namespace Modifiers

// A key: the code (a character in bits 0-15 or a virtual key in bits 16-23, the modifier bits
// 24-28, pressed 29, "no key" 31), the sided modifiers and the repeat flag. Keys are compared by
// their code alone.
struct KeyCode {
    static constexpr ULONG kCtrl = 0x01000000;
    static constexpr ULONG kShift = 0x02000000;
    static constexpr ULONG kAlt = 0x04000000;
    static constexpr ULONG kCmd = 0x08000000;
    static constexpr ULONG kFurther = 0x10000000;
    static constexpr ULONG kPressed = 0x20000000;
    static constexpr ULONG kNoKey = 0x80000000;

    ULONG code = kNoKey;
    ULONG sidedModifiers = 0;
    bool repeat = false;

    // (virtual key & 0xFF) << 16, pressed, the modifiers' code bits; sided from the modifiers.
    static KeyCode FromVirtualKey(ULONG virtualKey, bool pressed, bool repeat, ULONG modifiers);
    // The character and the modifiers' code bits, not pressed; sided from the modifiers.
    static KeyCode FromCharacter(WCHAR character, ULONG modifiers);
    // The code bits of modifier bits: Ctrl, Shift, Alt, Windows and the further modifier.
    static ULONG ModifierCodeBits(ULONG modifiers);
    // The sided-modifier field of modifier bits (left Shift 0x1 ... right Windows 0x80).
    static ULONG SidedFromModifiers(ULONG modifiers);
    // A virtual key in bits 16-23, bit 31 clear and the pressed bit set.
    static bool IsCharacter(ULONG code);
    ULONG GetVirtualKey() const { return (code >> 16) & 0xFF; }
};

class LPointParam : public virtual LRefCountedObject {
public:
    static RCPtr<LPointParam> Create(const PointT<LONG>& point);
    PointT<LONG> GetPoint() const { return {x, y}; }

    LONG x = 0;
    LONG y = 0;

protected:
    LPointParam() = default;
    ~LPointParam() override;
};

class LPointWithModifiersParam : public LPointParam {
public:
    static RCPtr<LPointWithModifiersParam> Create(const PointT<LONG>& point, ULONG modifiers);
    static void* operator new(std::size_t size);
    static void operator delete(void* pointer);
    static ReuseAllocator<LPointWithModifiersParam, 4>& Pool();

    ULONG modifiers = 0;

protected:
    LPointWithModifiersParam() = default;
    ~LPointWithModifiersParam() override;
};

class LMouseButtonParam : public LPointWithModifiersParam {
public:
    // button 1 left, 2 middle, 4 right; buttonsDown the buttons held at the time of the event.
    static RCPtr<LMouseButtonParam> Create(LONG button, const PointT<LONG>& point, ULONG modifiers,
                                           bool doubleClick, ULONG buttonsDown);
    static void* operator new(std::size_t size);
    static void operator delete(void* pointer);
    static ReuseAllocator<LMouseButtonParam, 4>& Pool();

    LONG button = 0;
    bool doubleClick = false;
    ULONG buttonsDown = 0;

protected:
    LMouseButtonParam() = default;
    ~LMouseButtonParam() override;
};

class LMouseWheelParam : public LPointWithModifiersParam {
public:
    // code 0 vertical negative, 1 vertical positive, 2 horizontal negative, 3 horizontal positive.
    static RCPtr<LMouseWheelParam> Create(const PointT<LONG>& point, ULONG modifiers, LONG code);
    static void* operator new(std::size_t size);
    static void operator delete(void* pointer);
    static ReuseAllocator<LMouseWheelParam, 4>& Pool();

    LONG code = 0;

protected:
    LMouseWheelParam() = default;
    ~LMouseWheelParam() override;
};

class LKeyParam : public virtual LRefCountedObject {
public:
    // fromKeyboard: set for keys the OS window produces; clear for the Tab a control builds to
    // move the focus. The controls array starts empty.
    static RCPtr<LKeyParam> Create(const KeyCode& key, bool fromKeyboard);

    KeyCode key;
    bool fromKeyboard = false;
    // The controls that passed the key on, in order.
    RCPtrArray<LControl> controls;

protected:
    LKeyParam() = default;
    ~LKeyParam() override;
};

} // namespace VX
