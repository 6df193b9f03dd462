/*
 * Builds the XML a control test runs on and drives a live control tree from it. The two document
 * functions give the skin and string tables; the ControlHarness constructor parses them into a
 * factory, registers the control creators and then builds the window and its root control. Tests
 * act through the harness: input calls first update the simulated services and then call the
 * window, while Idle, Step and Paint run the deferred work. The recording classes log what
 * controls and notifications did. The logs of RecordingControl and DropZone are function statics
 * shared by all instances, so their entries outlast a harness.
 */
#include "tests/support/ControlHarness.h"

#include "VXFramework/Controls/Button.h"
#include "VXFramework/Controls/CheckedComboBox.h"
#include "VXFramework/Controls/CheckedListBox.h"
#include "VXFramework/Controls/ComboBox.h"
#include "VXFramework/Controls/ComboMenu.h"
#include "VXFramework/Controls/ComboSlider.h"
#include "VXFramework/Controls/FileDropper.h"
#include "VXFramework/Controls/Knob.h"
#include "VXFramework/Controls/Label.h"
#include "VXFramework/Controls/LevelMeter.h"
#include "VXFramework/Controls/ListBox.h"
#include "VXFramework/Controls/MainMenu.h"
#include "VXFramework/Controls/MenuListBoxItem.h"
#include "VXFramework/Controls/MultiColumnListBox.h"
#include "VXFramework/Controls/NumericUpDown.h"
#include "VXFramework/Controls/Panel.h"
#include "VXFramework/Controls/PopupMenu.h"
#include "VXFramework/Controls/ProgressBar.h"
#include "VXFramework/Controls/Slider.h"
#include "VXFramework/Controls/Splitter.h"
#include "VXFramework/Controls/StatusBar.h"
#include "VXFramework/Controls/TabControl.h"
#include "VXFramework/Controls/TextBox.h"
#include "VXFramework/Controls/ToolTip.h"
#include "VXFramework/Notification/NotificationCenter.h"
#include "VXFramework/Renderer/Renderer.h"
#include "VXFramework/Utilities/Storage/Array.h"
#include "tests/VXFramework/Notification/TestIdleLoop.h"

#include <gtest/gtest.h>

namespace VX::test {

// The caller's text goes into the Skin element as it stands, so it must be well-formed XML with
// its own escaping. ButtonSkin searches the result for the closing LookLists line with its two
// leading spaces and inserts its list there, so that spelling and indentation must stay.
std::string SkinDocument(const std::string& subControls) {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<Skins>
<Application Name="TestApp">
  <Colorizers>
    <Colorizer Name="Grey" ColorType="SolidFill" Color="0xFF808080"/>
    <Colorizer Name="Ink" ColorType="SolidFill" Color="0xFF000000"/>
  </Colorizers>
  <Parts>
    <Part Name="Fill" Width="4" Height="4" ResizeType="Stretch" ColorizerName="Grey"/>
    <Part Name="Ink" Width="1" Height="1" ResizeType="Stretch" ColorizerName="Ink"/>
  </Parts>
  <Looks>
    <Look Name="Plain">
      <ClientPart Name="Fill" OffsetLeft="2" OffsetTop="2" OffsetRight="-2" OffsetBottom="-2"/>
      <TextProperties TextLeftRel="0" TextRightRel="1" TextTopRel="0" TextBottomRel="1"
                      TextLeftAbs="0" TextRightAbs="0" TextTopAbs="0" TextBottomAbs="0"
                      TextHAlign="0" TextVAlign="0" TextForegroundPart="Ink"/>
    </Look>
    <Look Name="Narrow">
      <ClientPart Name="Fill" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/>
      <TextProperties TextLeftRel="0" TextRightRel="0.8" TextTopRel="0" TextBottomRel="1"
                      TextLeftAbs="0" TextRightAbs="0" TextTopAbs="0" TextBottomAbs="0"
                      TextHAlign="0" TextVAlign="0" TextForegroundPart="Ink"/>
    </Look>
  </Looks>
  <LookLists>
    <LookList Name="Plain" NumLooks="1">
      <Look Name="Plain" Index="0"/>
    </LookList>
    <LookList Name="Narrow" NumLooks="1">
      <Look Name="Narrow" Index="0"/>
    </LookList>
  </LookLists>
  <Skins>
    <Skin Name="Test" FontName="DejaVu Sans" FontSize="10" FontStyle="0">
)" + subControls +
           R"(
    </Skin>
  </Skins>
</Application>
</Skins>
)";
}

// Ids, keys and texts are pasted in unescaped, so an ampersand or angle bracket in them has to
// arrive already escaped. The locale number 9 must agree with the 9 the harness passes to
// PrepareStringTableParse. An empty table list gives just the empty outer element.
std::string StringDocument(const std::vector<TableText>& tables) {
    std::string document = "<StringTables>";
    for (const TableText& table : tables) {
        document += "<StringTable ID=\"" + table.id + "\">";
        for (const auto& [key, text] : table.entries)
            document +=
                "<String ID=\"" + key + "\"><Locale LCID=\"9\">" + text + "</Locale></String>";
        document += "</StringTable>";
    }
    return document + "</StringTables>";
}

RecordingControl::RecordingControl(const RCPtr<LControl>& parent, const Text& name)
    : LControl(parent, name) {
    // The count rises here and falls in the destructor, so a test can compare it before and after
    // to see whether controls were released.
    ++LiveCount();
    Record("construct");
}

RecordingControl::~RecordingControl() {
    --LiveCount();
}

// Returned by reference so the constructor and destructor change the one shared count in place.
LONG& RecordingControl::LiveCount() {
    static LONG count = 0;
    return count;
}

// Lines from earlier controls stay until a caller clears the vector through this reference.
std::vector<std::string>& RecordingControl::Log() {
    static std::vector<std::string> log;
    return log;
}

// A line is the control's name, a space and the hook, so a control named Box logs "Box construct"
// when it is built.
void RecordingControl::Record(const std::string& hook) {
    Log().push_back(std::string(GetName().ToNarrow().c_str()) + " " + hook);
}

HRESULT RecordingControl::ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) {
    // The created state is read before the base call, which tells a first application from a
    // repeated one on a live control, as when a skin is reapplied.
    Record(IsCreated() ? "ApplyDescriptor again" : "ApplyDescriptor");
    return LControl::ApplyDescriptor(descriptor);
}

HRESULT RecordingControl::CreateChildren(const RCPtr<LControlDescriptor>& descriptor) {
    // Logged before the base call, so this line comes ahead of whatever the children log while
    // they are being created.
    Record("CreateChildren");
    return LControl::CreateChildren(descriptor);
}

HRESULT RecordingControl::Initialize() {
    Record("Initialize");
    HRESULT result = LControl::Initialize();
    // The handler is made after the base class has initialized and joins the chain even when that
    // returned a failure; the caller still gets the base result. The member keeps a reference to
    // the handler.
    classHandler = LNotificationHandler<RecordingControl>::Create(this);
    JoinHandlerChain(classHandler);
    return result;
}

HRESULT RecordingControl::OnCreated() {
    Record(IsCreated() ? "OnCreated again" : "OnCreated");
    return LControl::OnCreated();
}

HRESULT RecordingControl::OnCaptureLost() {
    Record("OnCaptureLost");
    return LControl::OnCaptureLost();
}

HRESULT RecordingControl::OnChildLayoutChanged(const RCPtr<LControl>& child) {
    // Layout hooks are counted per control instead of logged, so layout passes add no lines to the
    // shared log that tests compare.
    ++childLayoutChanges;
    return LControl::OnChildLayoutChanged(child);
}

HRESULT RecordingControl::OnLayoutTarget(LONG width, LONG height) {
    ++layoutTargets;
    return LControl::OnLayoutTarget(width, height);
}

// Kept apart from Log, so drawing does not mix with the lifecycle and notification lines.
std::vector<RecordingControl::DrawCall>& RecordingControl::DrawLog() {
    static std::vector<DrawCall> log;
    return log;
}

// Gives the DrawContent entries in drawing order and leaves the overlay entries out. The casts to
// LONG drop any fraction: a control Box drawn at origin 12.5, 3 reads "Box 12,3".
std::vector<std::string> RecordingControl::ContentDrawn(bool withOrigins) {
    std::vector<std::string> drawn;
    for (const DrawCall& call : DrawLog())
        if (call.hook == "DrawContent")
            drawn.push_back(withOrigins ? call.name + " " + std::to_string(LONG(call.origin.x)) +
                                              "," + std::to_string(LONG(call.origin.y))
                                        : call.name);
    return drawn;
}

namespace {

RecordingControl::DrawCall DrawCallOf(const RecordingControl& control, const char* hook,
                                      const ConstRCPtr<LRenderer>& renderer) {
    // These defaults stand when the renderer has no current context: origin 0,0, an empty clip and
    // full alpha of 1.
    RecordingControl::DrawCall call{control.GetName().ToNarrow().c_str(), hook, {0, 0}, {}, 1};
    if (const RCPtr<LRenderContextInfo>& context = renderer->GetCurrentContext()) {
        call.origin = context->GetCurrentState().offset;
        call.clip = context->GetCurrentState().clip;
        call.alpha = context->GetCurrentState().alpha;
    }
    return call;
}

} // namespace

HRESULT RecordingControl::DrawContent(const ConstRCPtr<LRenderer>& renderer) {
    DrawLog().push_back(DrawCallOf(*this, "DrawContent", renderer));
    // The callback runs after the entry is logged and before the base class draws, so it finds
    // this call as the last one in DrawLog.
    if (onDrawContent)
        onDrawContent();
    return LControl::DrawContent(renderer);
}

HRESULT RecordingControl::DrawOverlay(const ConstRCPtr<LRenderer>& renderer) {
    DrawLog().push_back(DrawCallOf(*this, "DrawOverlay", renderer));
    return LControl::DrawOverlay(renderer);
}

HRESULT RecordingControl::OnClassNotification(const RCPtr<LNotificationDistributor>&,
                                              const RCPtr<LNotification>& notification) {
    Record("class " + std::string(GetNotificationName(notification->GetID()).ToNarrow().c_str()));
    // The answer comes from a field, so a test can choose what the class handler returns; the base
    // notification hook below has a fixed answer of 1.
    return classResult;
}

HRESULT RecordingControl::OnBaseNotification(const RCPtr<LNotificationDistributor>&,
                                             const RCPtr<LNotification>& notification) {
    Record("base " + std::string(GetNotificationName(notification->GetID()).ToNarrow().c_str()));
    return 1;
}

std::vector<std::string>& DropZone::Log() {
    static std::vector<std::string> log;
    return log;
}

// The hook comes first here and the control's name second, the reverse of RecordingControl's
// lines. The dragged control must not be null, since its name is read.
void DropZone::Record(const char* hook, const RCPtr<LControl>& dragged) {
    Log().push_back(std::string(hook) + " " + dragged->GetName().ToNarrow().c_str());
}

NotificationRecorder::~NotificationRecorder() = default;

// The control is registered as the notification distributor it derives from; ReceiveNotification
// casts the sender back to a control to find its name.
void NotificationRecorder::Listen(const RCPtr<LControl>& control,
                                  std::initializer_list<const char16_t*> names) {
    for (const char16_t* name : names)
        RegisterForNotification(RCPtr<LNotificationDistributor>(control.Get()), name, 0);
}

HRESULT NotificationRecorder::ReceiveNotification(const RCPtr<LNotificationDistributor>& sender,
                                                  const RCPtr<LNotification>& notification) {
    // A sender that is not a control, or a null one, is logged as "?".
    std::string from = "?";
    if (auto* control = dynamic_cast<LControl*>(sender.Get()))
        from = control->GetName().ToNarrow().c_str();
    events.push_back(
        from + " " +
        StringT<WCHAR, char>(GetNotificationName(notification->GetID())).ToNarrow().c_str());
    // Events and parameters grow together, so the same index in both vectors describes one
    // notification.
    parameters.push_back(notification->GetParameter());
    return S_OK;
}

namespace {

// The position in this array is the edit command number handed to CanPerformEdit and PerformEdit:
// 0 delete, 1 cut, 2 copy, 3 paste. Reordering the entries would send the wrong command, and the
// loop in ReceiveNotification has its bound of 4 written out.
constexpr const char16_t* kEditRequests[] = {u"NID_EDIT_DELETE_REQ", u"NID_EDIT_CUT_REQ",
                                             u"NID_EDIT_COPY_REQ", u"NID_EDIT_PASTE_REQ"};

} // namespace

EditRequestForwarder::~EditRequestForwarder() = default;

void EditRequestForwarder::Listen(const RCPtr<LNotificationDistributor>& source) {
    for (const char16_t* request : kEditRequests)
        RegisterForNotification(source, request, 0);
}

HRESULT EditRequestForwarder::ReceiveNotification(const RCPtr<LNotificationDistributor>&,
                                                  const RCPtr<LNotification>& notification) {
    LFrameworkApp* app = GetFrameworkApp();
    RCPtr<LRootWindow> window = app ? app->GetActiveRootWindow() : nullptr;
    // Without an app, an active root window or a focused control there is nowhere to send the
    // request, so it is dropped with the same answer of 1 as a performed one.
    if (!window || !window->GetFocusControl())
        return 1;
    RCPtr<LControl> target = window->GetFocusControl()->GetEditTarget();
    const StringT<WCHAR, char> id(notification->GetID());
    // A copy request matches at index 2; if the target accepts it, PerformEdit(2) runs and 2 is
    // added to performed. A refused command leaves no entry, while the result of PerformEdit
    // itself is not looked at.
    for (LONG command = 0; command < 4; ++command)
        if (id == kEditRequests[command] && target && target->IsEditTarget() &&
            target->CanPerformEdit(command)) {
            target->PerformEdit(command);
            performed.push_back(command);
        }
    return 1;
}

ControlHarness::ControlHarness(const std::string& skin, const char16_t* root,
                               const std::string& strings) {
    factory = LControlFactory::Create(u"TestApp");
    // An empty string means the test needs no string tables, and the parse is skipped.
    if (!strings.empty()) {
        factory->PrepareStringTableParse(9);
        EXPECT_EQ(factory->ParseXML(reinterpret_cast<const BYTE*>(strings.c_str()),
                                    static_cast<ULONG>(strings.size())),
                  S_OK);
    }
    factory->PrepareSkinParse();
    // EXPECT is used because the fatal ASSERT macros cannot be used in a constructor. A failed
    // parse is therefore reported with the factory's error text, and construction goes on.
    EXPECT_EQ(factory->ParseXML(reinterpret_cast<const BYTE*>(skin.c_str()),
                                static_cast<ULONG>(skin.size())),
              S_OK)
        << factory->GetLastErrorText().ToNarrow().c_str();
    factory->SetSkinIndex(0);
    // All creators are registered before CreateRootControl at the end builds the tree. Several
    // skin class names may share one C++ class, and a new control type used in a test skin needs
    // its line here.
    factory->RegisterControlCreateFunction(u"Test.Control", ControlCreator<LControl>);
    factory->RegisterControlCreateFunction(u"Test.Recording", ControlCreator<RecordingControl>);
    for (const char16_t* panel :
         {u"Framework.Panel", u"Framework.ScrollChannel", u"Framework.ComboSlider.DropDownPanel"})
        factory->RegisterControlCreateFunction(panel, ControlCreator<LPanel>);
    factory->RegisterControlCreateFunction(u"Framework.Button", ControlCreator<LButton>);
    for (const char16_t* list : {u"Framework.CheckedListBox", u"Framework.ListBoxWithIcons"})
        factory->RegisterControlCreateFunction(list, ControlCreator<LCheckedListBox>);
    factory->RegisterControlCreateFunction(u"Framework.CheckedListBoxItem",
                                           ControlCreator<LCheckedListBoxItem>);
    for (const char16_t* combo : {u"Framework.ComboBox", u"Framework.ComboTextBox"})
        factory->RegisterControlCreateFunction(combo, ControlCreator<LComboBox>);
    for (const char16_t* combo : {u"Framework.CheckedComboBox", u"Framework.ComboBoxWithIcons"})
        factory->RegisterControlCreateFunction(combo, ControlCreator<LCheckedComboBox>);
    factory->RegisterControlCreateFunction(u"Framework.ComboSlider", ControlCreator<LComboSlider>);
    factory->RegisterControlCreateFunction(u"Framework.ComboMenu", ControlCreator<LComboMenu>);
    factory->RegisterControlCreateFunction(u"Framework.FileDropper", ControlCreator<LFileDropper>);
    factory->RegisterControlCreateFunction(u"Framework.Knob", ControlCreator<LKnob>);
    factory->RegisterControlCreateFunction(u"Framework.Label", ControlCreator<LLabel>);
    factory->RegisterControlCreateFunction(u"Framework.LevelMeter", ControlCreator<LLevelMeter>);
    factory->RegisterControlCreateFunction(u"Framework.ListBox", ControlCreator<LListBox>);
    factory->RegisterControlCreateFunction(u"Framework.ListBoxItem", ControlCreator<LListBoxItem>);
    factory->RegisterControlCreateFunction(u"Framework.MainMenu", ControlCreator<LMainMenu>);
    factory->RegisterControlCreateFunction(u"Framework.MenuItem", ControlCreator<LMenuListBoxItem>);
    factory->RegisterControlCreateFunction(u"Framework.NumericUpDown",
                                           ControlCreator<LNumericUpDown>);
    // This name creates a list box item, not an LButton.
    factory->RegisterControlCreateFunction(u"Framework.OverlayButton",
                                           ControlCreator<LListBoxItem>);
    factory->RegisterControlCreateFunction(u"Framework.PopupMenu", ControlCreator<LPopupMenu>);
    factory->RegisterControlCreateFunction(u"Framework.ProgressBar", ControlCreator<LProgressBar>);
    factory->RegisterControlCreateFunction(u"Framework.ScrollBar", ControlCreator<LScrollbar>);
    factory->RegisterControlCreateFunction(u"Framework.Slider", ControlCreator<LSlider>);
    factory->RegisterControlCreateFunction(u"Framework.SplitterH", ControlCreator<LSplitterH>);
    factory->RegisterControlCreateFunction(u"Framework.SplitterV", ControlCreator<LSplitterV>);
    factory->RegisterControlCreateFunction(u"Framework.StatusBar", ControlCreator<LStatusBar>);
    factory->RegisterControlCreateFunction(u"Framework.TabControl", ControlCreator<LTabControl>);
    factory->RegisterControlCreateFunction(u"Framework.TextBox", ControlCreator<LTextBox>);
    factory->RegisterControlCreateFunction(u"Framework.ToolTip", ControlCreator<LToolTip>);
    factory->RegisterControlCreateFunction(u"Framework.listboxNoScroll", ControlCreator<LListBox>);
    factory->RegisterControlCreateFunction(u"Framework.listbox2ColumnSortable",
                                           ControlCreator<LMultiColumnListBox>);
    factory->RegisterControlCreateFunction(u"Test.ScrollView", ControlCreator<LScrollView>);
    app = TestFrameworkApp::Create(factory);
    app->SetDefaultFont(FindOrCreateFont(u"DejaVu Sans", 10, 0));
    renderer = RecordingRenderer::Create();
    app->SetRenderer(renderer);
    // The context takes the client size as it is at this moment; changing services.clientSize
    // later does not resize it.
    context = RecordingContext::Create({0, 0, services.clientSize.x, services.clientSize.y});
    // The window receives the address of the harness's services member, so the harness must
    // outlive the window's use of it.
    window = LRootWindow::Create(renderer, &services);
    app->AddRootWindow(window);
    window->CreateRootControl(root);
}

// The renderer is detached and the window removed while the app still exists. The references are
// then dropped in reverse order of creation: window, app, factory.
ControlHarness::~ControlHarness() {
    app->SetRenderer(nullptr);
    app->RemoveRootWindow(window);
    window = nullptr;
    app = nullptr;
    factory = nullptr;
}

// Walks down from the root one name at a time. For "Panel/OK" the slash is at 5, so "Panel" is
// looked up first, then "OK" from 6 to the end. An empty path gives the root, and a name that is
// not found ends the walk with null.
RCPtr<LControl> ControlHarness::Find(const std::string& path) const {
    RCPtr<LControl> control = Root();
    size_t start = 0;
    while (control && start < path.size()) {
        size_t end = path.find('/', start);
        std::string name = path.substr(start, end == std::string::npos ? end : end - start);
        control = control->FindChild(StringT<WCHAR, char>(name.c_str()));
        start = end == std::string::npos ? path.size() : end + 1;
    }
    return control;
}

void ControlHarness::Idle() {
    RunIdlePeriod({RCPtr<LNotificationQueue>(window.Get())});
}

ULONG ControlHarness::IdleRegistrations() const {
    // A missing client pool counts as no registrations.
    const auto idle = window->GetClientPool(GetNotificationID(u"NID_IDLE"));
    return idle ? idle->GetCount() : 0;
}

HRESULT ControlHarness::Reskin(const std::string& skin) {
    factory->PrepareSkinParse();
    EXPECT_EQ(factory->ParseXML(reinterpret_cast<const BYTE*>(skin.c_str()),
                                static_cast<ULONG>(skin.size())),
              S_OK);
    // Selects the last skin the factory holds, so with two skins loaded index 1 is used. The
    // existing root is then passed to ReapplySkin instead of a new tree being created.
    factory->SetSkinIndex(factory->GetSkinCount() - 1);
    return factory->ReapplySkin(Root());
}

// Sets the pointer and asks for the control under it without sending a mouse move. A Press at the
// same point afterwards sends no move either, because MoveIfElsewhere finds the pointer already
// there; use Move when hover handling matters.
RCPtr<LControl> ControlHarness::MovePointer(LONG x, LONG y) {
    services.pointer = {x, y};
    PointT<LONG> local{0, 0};
    return window->ControlAtPoint({x, y}, local, true);
}

std::vector<RectT<LONG>> ControlHarness::Paint() {
    LRectList list;
    // The dirty rectangles are taken from the window and copied out before painting, so the result
    // lists what was dirty when the frame began.
    window->TakeDirtyRects(list);
    Array<RectT<LONG>> rects;
    list.GetRects(rects);
    renderer->RenderStart(context);
    // Ends the frame on leaving the function, even when a draw callback throws out of Paint. It is
    // created after RenderStart so that each finish has a start before it.
    struct FinishFrame {
        ~FinishFrame() { harness.renderer->RenderFinish(harness.context); }
        ControlHarness& harness;
    } finish{*this};
    window->Paint(list);
    return std::vector<RectT<LONG>>(rects.GetData(), rects.GetData() + rects.GetCount());
}

void ControlHarness::Move(LONG x, LONG y, ULONG modifiers) {
    // The services get the new position before the window hears of the move, so a handler that
    // asks for the pointer sees the same point as the event.
    services.pointer = {x, y};
    window->OnMouseMove({x, y}, modifiers);
}

// Avoids a repeated move at an unchanged position: Press and then Release at one point send at
// most one move, ahead of the press.
void ControlHarness::MoveIfElsewhere(LONG x, LONG y, ULONG modifiers) {
    if (!(services.pointer == PointT<LONG>{x, y}))
        Move(x, y, modifiers);
}

// Kind is 0 for a press, 1 for a release and 2 for a double click. The button value is also a bit
// in services.buttons, updated before the window is called: with buttons at 3, releasing button 1
// leaves 2.
void ControlHarness::Button(LONG kind, LONG x, LONG y, LONG button, ULONG modifiers) {
    MoveIfElsewhere(x, y, modifiers);
    if (kind == 1)
        services.buttons &= ~static_cast<ULONG>(button);
    else
        services.buttons |= static_cast<ULONG>(button);
    window->OnMouseButton(kind, button, modifiers, {x, y});
}

void ControlHarness::Press(LONG x, LONG y, LONG button, ULONG modifiers) {
    Button(0, x, y, button, modifiers);
}

void ControlHarness::Release(LONG x, LONG y, LONG button, ULONG modifiers) {
    Button(1, x, y, button, modifiers);
}

// Sends just the double click event, without the press and release that would come before it, and
// marks the button as held until a Release.
void ControlHarness::DoubleClick(LONG x, LONG y, LONG button, ULONG modifiers) {
    Button(2, x, y, button, modifiers);
}

void ControlHarness::Wheel(LONG x, LONG y, LONG code, ULONG modifiers) {
    MoveIfElsewhere(x, y, modifiers);
    window->OnMouseWheel({x, y}, modifiers, code);
}

// Modifiers are not remembered between calls, so a test passes them with each key event of a
// combination.
void ControlHarness::KeyDown(ULONG virtualKey, ULONG modifiers, bool repeat) {
    window->OnKey(
        LKeyParam::Create(KeyCode::FromVirtualKey(virtualKey, true, repeat, modifiers), true));
}

void ControlHarness::KeyUp(ULONG virtualKey, ULONG modifiers) {
    window->OnKey(
        LKeyParam::Create(KeyCode::FromVirtualKey(virtualKey, false, false, modifiers), true));
}

// Time moves in one jump followed by a single idle period, so Step(100) runs idle work once where
// ten calls of Step(10) run it ten times.
void ControlHarness::Step(ULONG milliseconds) {
    app->AdvanceMilliseconds(milliseconds);
    Idle();
}

} // namespace VX::test
