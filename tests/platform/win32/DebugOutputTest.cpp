#include "platform/win32/DebugOutput.h"
#include "platform/win32/LastError.h"
#include "platform/win32/MessageBox.h"

#include "platform/base/Status.h"

#include <gtest/gtest.h>

#include <string>

TEST(DebugOutputTest, EachCallIsOneEntryOfTheSink) {
    plat::TakeDebugOutput();
    OutputDebugStringA("h\xC3\xA9llo\n");
    OutputDebugStringW(u"wide");
    // A null pointer adds no entry while an empty string adds an empty one, so four calls give
    // three entries.
    OutputDebugStringA(nullptr);
    OutputDebugStringW(u"");
    EXPECT_EQ(plat::TakeDebugOutput(),
              (std::vector<std::u16string>{u"h\u00E9llo\n", u"wide", u""}));
    EXPECT_TRUE(plat::TakeDebugOutput().empty());

    // The loop sends 10,001 entries, 0 to 10000, into a sink that keeps 10,000, so "0" is dropped.
    for (int i = 0; i <= 10'000; ++i)
        OutputDebugStringA(std::to_string(i).c_str());
    auto kept = plat::TakeDebugOutput();
    ASSERT_EQ(kept.size(), 10'000u);
    EXPECT_EQ(kept.front(), u"1") << "the oldest entry made room";
    EXPECT_EQ(kept.back(), u"10000");
}

TEST(MessageBoxTest, HeadlessBoxesAnswerWithTheirDefaultButton) {
    struct Case {
        UINT type;
        int answer;
    } cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2 | MB_ICONERROR, IDRETRY},
        {MB_RETRYCANCEL | MB_DEFBUTTON4, IDRETRY}, // fewer buttons: the first
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3 | MB_TOPMOST, IDCONTINUE},
    };
    plat::TakeMessageBoxCalls();
    for (const auto& c : cases)
        EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", c.type), c.answer) << c.type;
    auto calls = plat::TakeMessageBoxCalls();
    ASSERT_EQ(calls.size(), std::size(cases));
    EXPECT_EQ(calls[1].type, MB_OKCANCEL | MB_DEFBUTTON2);
    EXPECT_EQ(calls[1].answer, IDCANCEL);

    SetLastError(0);
    // Button set 7 lies just past MB_CANCELTRYCONTINUE, which is 6. The call returns 0 and leaves
    // no record.
    EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", 7), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_MSGBOX_STYLE);
    EXPECT_TRUE(plat::TakeMessageBoxCalls().empty());
}

TEST(MessageBoxTest, CallsAreRecordedAndAHandlerCanAnswer) {
    plat::TakeMessageBoxCalls();
    auto owner = reinterpret_cast<HWND>(0x1234);
    plat::SetMessageBoxHandler([&](const plat::MessageBoxCall& call) {
        EXPECT_EQ(call.owner, owner);
        return call.caption == u"Quit?" ? IDNO : IDOK;
    });
    EXPECT_EQ(MessageBoxA(owner, "Save ch\xC3\xA4nges", "Quit?", MB_YESNO), IDNO);
    // The null caption is not "Quit?", so the handler answers IDOK. The record then shows empty
    // text and the caption "Error".
    EXPECT_EQ(MessageBoxA(owner, nullptr, nullptr, MB_OK), IDOK);
    // The handler refers to the local owner, so it must be removed before this test returns.
    plat::SetMessageBoxHandler(nullptr);
    EXPECT_EQ(MessageBoxA(nullptr, "x", "Quit?", MB_YESNO), IDYES) << "headless again";

    auto calls = plat::TakeMessageBoxCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].text, u"Save ch\u00E4nges");
    EXPECT_EQ(calls[0].answer, IDNO);
    EXPECT_EQ(calls[1].text, u"");
    EXPECT_EQ(calls[1].caption, u"Error");
}
