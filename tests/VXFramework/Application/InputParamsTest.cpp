// Key codes from virtual keys and characters, and the pooled pointer parameters.
#include "VXFramework/Application/InputParams.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

// The expected codes show the layout: the character in the low 16 bits, the virtual key in bits 16
// to 23, the held modifiers above them and 0x20000000 for a key that is down. 0x41 down with Shift
// is 0x20000000 + 0x02000000 + 0x00410000 = 0x22410000. The repeat flag and the left or right side
// stay out of the code, in fields of their own.
TEST(InputParamsTest, KeyCodes) {
    struct Case {
        const char* what;
        KeyCode key;
        ULONG code;
        ULONG sided;
        bool repeat;
    };
    // A side is reported only when its bit comes with the modifier: 0x18 is Shift (0x8) plus left
    // (0x10) and gives side 0x1, while a bare 0x8 gives 0.
    const Case cases[] = {
        {"0x41 up with Shift", KeyCode::FromVirtualKey(0x41, false, true, 0x8), 0x02410000, 0,
         true},
        {"0x41 down with Shift", KeyCode::FromVirtualKey(0x41, true, false, 0x8), 0x22410000, 0,
         false},
        {"'a' with left Ctrl", KeyCode::FromCharacter(u'a', 0x3), 0x01000061, 0x4, false},
        {"'a' with Ctrl alone", KeyCode::FromCharacter(u'a', 0x1), 0x01000061, 0, false},
        {"left Shift", KeyCode::FromVirtualKey(0x10, true, false, 0x18), 0x22100000, 0x1, false},
        {"Shift alone", KeyCode::FromVirtualKey(0x10, true, false, 0x8), 0x22100000, 0, false},
        {"right Shift", KeyCode::FromCharacter(u'x', 0x28), 0x02000078, 0x2, false},
        {"right Ctrl", KeyCode::FromCharacter(u'x', 0x5), 0x01000078, 0x8, false},
        {"left and right Alt", KeyCode::FromVirtualKey(0x73, true, true, 0x1C0), 0x24730000, 0x30,
         true},
        {"both Windows keys", KeyCode::FromVirtualKey(0x5B, true, false, 0xE00), 0x285B0000, 0xC0,
         false},
        {"the further modifier", KeyCode::FromCharacter(u'q', 0x1000), 0x10000071, 0, false},
        {"only the low byte of a virtual key", KeyCode::FromVirtualKey(0x141, false, false, 0),
         0x00410000, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.key.code, c.code) << c.what;
        EXPECT_EQ(c.key.sidedModifiers, c.sided) << c.what;
        EXPECT_EQ(c.key.repeat, c.repeat) << c.what;
    }
    // A code passes when it has the down bit and a virtual key. The three that fail lack the down
    // bit, carry a low-word character instead of a virtual key, or have 0x80000000 set.
    EXPECT_TRUE(KeyCode::IsCharacter(0x22410000));
    EXPECT_FALSE(KeyCode::IsCharacter(0x02410000));
    EXPECT_FALSE(KeyCode::IsCharacter(0x20000061));
    EXPECT_FALSE(KeyCode::IsCharacter(0xA0410000));
    KeyCode none;
    EXPECT_EQ(none.code, KeyCode::kNoKey);
}

TEST(InputParamsTest, KeyParametersStartWithAnEmptyPath) {
    // Virtual key 9 shifted to bit 16, plus the down bit, gives 0x20090000.
    RCPtr<LKeyParam> key = LKeyParam::Create(KeyCode::FromVirtualKey(9, true, false, 0), true);
    EXPECT_EQ(key->key.code, 0x20090000u);
    EXPECT_TRUE(key->fromKeyboard);
    EXPECT_EQ(key->controls.GetCount(), 0u);
}

TEST(InputParamsTest, PointerParametersReuseTheBlockFreedLast) {
    RCPtr<LMouseButtonParam> first = LMouseButtonParam::Create(4, {3, -2}, 0x8, true, 5);
    EXPECT_EQ(first->button, 4);
    EXPECT_EQ(first->GetPoint(), (PointT<LONG>{3, -2}));
    EXPECT_EQ(first->modifiers, 0x8u);
    EXPECT_TRUE(first->doubleClick);
    EXPECT_EQ(first->buttonsDown, 5u);
    RCPtr<LMouseButtonParam> second = LMouseButtonParam::Create(1, {0, 0}, 0, false, 1);
    // Only the address is kept, for comparison; it must not be dereferenced once the parameter is
    // released. The first parameter stays alive, so its block cannot be the one handed out again.
    const void* freed = second.Get();
    second = nullptr;
    RCPtr<LMouseButtonParam> third = LMouseButtonParam::Create(2, {1, 1}, 0, false, 2);
    EXPECT_EQ(third.Get(), freed);
    EXPECT_FALSE(third->doubleClick);

    RCPtr<LPointWithModifiersParam> move = LPointWithModifiersParam::Create({7, 8}, 0x40);
    const void* moveBlock = move.Get();
    move = nullptr;
    // The temporary parameter lives until the end of this statement, so its address is compared
    // while it still holds the block.
    EXPECT_EQ(LPointWithModifiersParam::Create({0, 0}, 0).Get(), moveBlock);
    RCPtr<LMouseWheelParam> wheel = LMouseWheelParam::Create({1, 2}, 0, 3);
    EXPECT_EQ(wheel->code, 3);
    EXPECT_GE(LMouseWheelParam::Pool().GetBlockCount(), 1u);
}

} // namespace
} // namespace VX
