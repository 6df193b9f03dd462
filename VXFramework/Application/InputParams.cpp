/*
 * Packs keys into 32-bit codes and builds the counted objects that carry mouse and key events. The
 * KeyCode builders send the event's modifier bits through the same two translators, one for the
 * bits inside the code and one for the sided field. Each parameter class is filled by its Create,
 * which allocates the object, copies the event's values in and returns a counting pointer. The
 * pooled classes route new and delete to their own Pool, so a released block can serve the next
 * event.
 */
#include "VXFramework/Application/InputParams.h"

#include "VXFramework/ControlBase/Control.h"

namespace VX {

// Tests the generic bits alone, so a sided bit without its generic one adds nothing. Ctrl with
// Shift (0x1 | 0x8) gives 0x03000000.
ULONG KeyCode::ModifierCodeBits(ULONG modifiers) {
    ULONG bits = 0;
    if (modifiers & Modifiers::kCtrl)
        bits |= kCtrl;
    if (modifiers & Modifiers::kShift)
        bits |= kShift;
    if (modifiers & Modifiers::kAlt)
        bits |= kAlt;
    if (modifiers & Modifiers::kWin)
        bits |= kCmd;
    if (modifiers & Modifiers::kFurther)
        bits |= kFurther;
    return bits;
}

ULONG KeyCode::SidedFromModifiers(ULONG modifiers) {
    // Each mask joins a generic bit with one sided bit, and both must be set to match. Left Shift
    // arrives as 0x8 | 0x10 = 0x18 and yields 0x1; 0x10 alone yields 0.
    static constexpr struct {
        ULONG modifiers;
        ULONG sided;
    } kPairs[] = {{0x18, 0x1},  {0x28, 0x2},   {0x3, 0x4},    {0x5, 0x8},
                  {0xC0, 0x10}, {0x140, 0x20}, {0x600, 0x40}, {0xA00, 0x80}};
    ULONG sided = 0;
    for (const auto& pair : kPairs)
        if ((modifiers & pair.modifiers) == pair.modifiers)
            sided |= pair.sided;
    return sided;
}

// Virtual key 0x41 pressed with Ctrl becomes 0x00410000 | 0x20000000 | 0x01000000 = 0x21410000.
// The mask keeps a larger key value from spilling into the modifier bits.
KeyCode KeyCode::FromVirtualKey(ULONG virtualKey, bool pressed, bool repeat, ULONG modifiers) {
    KeyCode key;
    key.code = ((virtualKey & 0xFF) << 16) | (pressed ? kPressed : 0) | ModifierCodeBits(modifiers);
    key.sidedModifiers = SidedFromModifiers(modifiers);
    key.repeat = repeat;
    return key;
}

KeyCode KeyCode::FromCharacter(WCHAR character, ULONG modifiers) {
    KeyCode key;
    key.code = static_cast<ULONG>(character) | ModifierCodeBits(modifiers);
    key.sidedModifiers = SidedFromModifiers(modifiers);
    return key;
}

// Codes from FromCharacter fail this test, because they leave bits 16-23 and the pressed bit
// clear; a pressed key from FromVirtualKey passes unless its low byte is 0.
bool KeyCode::IsCharacter(ULONG code) {
    return (code & 0x00FF0000) != 0 && (code & kNoKey) == 0 && (code & kPressed) != 0;
}

RCPtr<LPointParam> LPointParam::Create(const PointT<LONG>& point) {
    RCPtr<LPointParam> param(new LPointParam);
    param->x = point.x;
    param->y = point.y;
    return param;
}

LPointParam::~LPointParam() = default;

ReuseAllocator<LPointWithModifiersParam, 4>& LPointWithModifiersParam::Pool() {
    static ReuseAllocator<LPointWithModifiersParam, 4> pool(false);
    return pool;
}

void* LPointWithModifiersParam::operator new(std::size_t size) {
    return Pool().Allocate(size);
}

void LPointWithModifiersParam::operator delete(void* pointer) {
    Pool().Free(pointer);
}

RCPtr<LPointWithModifiersParam> LPointWithModifiersParam::Create(const PointT<LONG>& point,
                                                                 ULONG modifiers) {
    RCPtr<LPointWithModifiersParam> param(new LPointWithModifiersParam);
    param->x = point.x;
    param->y = point.y;
    param->modifiers = modifiers;
    return param;
}

LPointWithModifiersParam::~LPointWithModifiersParam() = default;

// The derived class needs its own pool and operators: it would otherwise inherit those of
// LPointWithModifiersParam, whose allocator is typed for the smaller base object.
ReuseAllocator<LMouseButtonParam, 4>& LMouseButtonParam::Pool() {
    static ReuseAllocator<LMouseButtonParam, 4> pool(false);
    return pool;
}

void* LMouseButtonParam::operator new(std::size_t size) {
    return Pool().Allocate(size);
}

// The virtual destructor selects this operator by the object's real type, so a release through a
// base pointer still returns the block to the right pool.
void LMouseButtonParam::operator delete(void* pointer) {
    Pool().Free(pointer);
}

RCPtr<LMouseButtonParam> LMouseButtonParam::Create(LONG button, const PointT<LONG>& point,
                                                   ULONG modifiers, bool doubleClick,
                                                   ULONG buttonsDown) {
    RCPtr<LMouseButtonParam> param(new LMouseButtonParam);
    param->x = point.x;
    param->y = point.y;
    param->modifiers = modifiers;
    param->button = button;
    param->doubleClick = doubleClick;
    param->buttonsDown = buttonsDown;
    return param;
}

LMouseButtonParam::~LMouseButtonParam() = default;

ReuseAllocator<LMouseWheelParam, 4>& LMouseWheelParam::Pool() {
    static ReuseAllocator<LMouseWheelParam, 4> pool(false);
    return pool;
}

void* LMouseWheelParam::operator new(std::size_t size) {
    return Pool().Allocate(size);
}

void LMouseWheelParam::operator delete(void* pointer) {
    Pool().Free(pointer);
}

RCPtr<LMouseWheelParam> LMouseWheelParam::Create(const PointT<LONG>& point, ULONG modifiers,
                                                 LONG code) {
    RCPtr<LMouseWheelParam> param(new LMouseWheelParam);
    param->x = point.x;
    param->y = point.y;
    param->modifiers = modifiers;
    param->code = code;
    return param;
}

LMouseWheelParam::~LMouseWheelParam() = default;

RCPtr<LKeyParam> LKeyParam::Create(const KeyCode& key, bool fromKeyboard) {
    RCPtr<LKeyParam> param(new LKeyParam);
    param->key = key;
    param->fromKeyboard = fromKeyboard;
    return param;
}

LKeyParam::~LKeyParam() = default;

} // namespace VX
