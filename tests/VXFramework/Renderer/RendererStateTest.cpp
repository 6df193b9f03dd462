// The renderer base: started contexts, the state stack, clipping and translation, the scope
// guard, the shared filled rectangle and the factory, on a renderer that records its calls.
#include "VXFramework/Renderer/D3D9Renderer.h"
#include "VXFramework/Renderer/Stencil.h"
#include "tests/VXFramework/ExceptionMessage.h"
#include "tests/support/Printers.h"
#include "tests/support/RecordingRenderer.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::MessageOf;
using test::RecordingContext;
using test::RecordingRenderer;

// Float literals on purpose: 5e15 and 1e16 have no exact float value, so the double literals would
// differ from the state's clip and the equality checks would fail.
const RectT<double> kNoClip{-5e15f, -5e15f, 1e16f, 1e16f};

class RendererStateTest : public ::testing::Test {
protected:
    // Each test starts inside a started context with one saved state, the clip (0, 0, 300, 200)
    // and the origin at (0, 0). The saved state counts in the tests include this push.
    RendererStateTest() {
        renderer->RenderStart(context);
        renderer->PushClipRect({0, 0, 300, 200}, {0, 0, 300, 200}, nullptr, false);
    }
    // Finishes only if the context is still current, because RenderFinish throws on a mismatch and
    // an exception leaving a destructor ends the program. A test that pops the fixture's state or
    // finishes the frame therefore sets up a matching one again before it ends.
    ~RendererStateTest() override {
        if (renderer->GetCurrentContext() == context) {
            renderer->PopState();
            renderer->RenderFinish(context);
        }
    }

    // A reference into the context, so tests can write clip and alpha directly. Copy the state to
    // keep its values across a push or pop.
    RenderState& State() { return context->GetCurrentState(); }

    RCPtr<RecordingRenderer> renderer = RecordingRenderer::Create();
    RCPtr<LRenderContextInfo> context = RecordingContext::Create({0, 0, 300, 200});
};

TEST(RendererContextTest, ContextErrorsAndNesting) {
    RCPtr<RecordingRenderer> renderer = RecordingRenderer::Create();
    RCPtr<LRenderContextInfo> window = RecordingContext::Create({0, 0, 100, 100});
    RCPtr<LRenderContextInfo> offscreen = RecordingContext::Create({0, 0, 50, 50}, true);

    // The messages are compared whole, so the file and line text inside them is part of the
    // expected result.
    EXPECT_EQ(MessageOf([&] { renderer->RenderStart(nullptr); }),
              "Runtime Error : Render context is NULL : VX::LRenderer::RenderStart : "
              "VXFramework\\Renderer\\Renderer : Line 231");
    const std::string mismatch =
        "Runtime Error : RenderFinish context does not match RenderStart context : "
        "VX::LRenderer::RenderFinish : VXFramework\\Renderer\\Renderer : Line 250";
    // Nothing has been started yet, and this fails with the same message as finishing the wrong
    // context does further down.
    EXPECT_EQ(MessageOf([&] { renderer->RenderFinish(window); }), mismatch);

    EXPECT_EQ(renderer->RenderStart(window), S_OK);
    EXPECT_EQ(renderer->GetCurrentContext(), window);
    // A started context cannot be started again, but the refusal leaves the renderer usable: a
    // different context nests on top right after it.
    EXPECT_EQ(MessageOf([&] { renderer->RenderStart(window); }),
              "Runtime Error : Render context reentered. : VX::LRenderer::RenderStart : "
              "VXFramework\\Renderer\\Renderer : Line 237");
    EXPECT_EQ(renderer->RenderStart(offscreen), S_OK);
    EXPECT_EQ(renderer->GetCurrentContext(), offscreen);
    // Finished in starting order: the first call already fails and changes nothing.
    EXPECT_EQ(MessageOf([&] { renderer->RenderFinish(window); }), mismatch);
    EXPECT_EQ(renderer->RenderFinish(offscreen), S_OK);
    EXPECT_EQ(renderer->GetCurrentContext(), window);
    EXPECT_EQ(renderer->RenderFinish(window), S_OK);
    EXPECT_FALSE(renderer->GetCurrentContext());
    EXPECT_EQ(window->GetReferenceCount(), 1); // the renderer let go of both
    EXPECT_EQ(offscreen->GetReferenceCount(), 1);
}

TEST(RendererContextTest, AFreshStateIsUnclippedAndStateCallsWithoutAContextDoNothing) {
    RCPtr<LRenderContextInfo> context = RecordingContext::Create({1, 2, 3, 4});
    const RenderState& state = context->GetCurrentState();
    EXPECT_EQ(state.clip.x, static_cast<double>(-5e15f));
    EXPECT_EQ(state.clip.y, static_cast<double>(-5e15f));
    EXPECT_EQ(state.clip.width, static_cast<double>(1e16f));
    EXPECT_EQ(state.clip.height, static_cast<double>(1e16f));
    EXPECT_EQ(state.offset, (PointT<double>{0, 0}));
    EXPECT_EQ(state.alpha, 1.0f);
    EXPECT_FALSE(state.stencilActive);
    EXPECT_FALSE(state.stencil);
    EXPECT_EQ(context->GetSavedStateCount(), 0);
    EXPECT_EQ(context->GetViewport(), (RectT<LONG>{1, 2, 3, 4}));

    // This renderer never gets a RenderStart, so it has no state to change. The calls below must
    // return without throwing, and SetViewport still reports S_OK.
    RCPtr<RecordingRenderer> renderer = RecordingRenderer::Create();
    renderer->PushState();
    renderer->PushClipRect({1, 1, 5, 5}, {0, 0, 9, 9}, LStencil::Create({4, 4}), true);
    renderer->PushTranslate({3, 3});
    renderer->Translate({1, 1});
    renderer->SetClipRect({0, 0, 1, 1});
    renderer->PopState();
    EXPECT_EQ(renderer->SetViewport({0, 0, 9, 9}), S_OK);
    EXPECT_EQ(context->GetViewport(), (RectT<LONG>{1, 2, 3, 4}));
}

TEST_F(RendererStateTest, PushTranslateMovesTheOriginOnlyInsideAPush) {
    renderer->PopState(); // the frame's push: now nothing is saved
    // With nothing saved the call neither moves the origin nor saves a state, so it must not be
    // paired with a PopState.
    renderer->PushTranslate({2.5, -2.5});
    EXPECT_EQ(State().offset, (PointT<double>{0, 0}));
    EXPECT_EQ(context->GetSavedStateCount(), 0);

    renderer->PushState();
    State().clip = {10, 20, 30, 40};
    renderer->PushTranslate({2.5, -2.5});
    EXPECT_EQ(context->GetSavedStateCount(), 2);
    // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    EXPECT_EQ(State().offset, (PointT<double>{3, -3}));
    // The clip is kept in the moved coordinates, so it shifts the opposite way by the rounded
    // offset: 10 - 3 is 7 and 20 + 3 is 23. On screen it stays where it was.
    EXPECT_EQ(State().clip, (RectT<double>{7, 23, 30, 40}));
    renderer->PopState();
    EXPECT_EQ(State().offset, (PointT<double>{0, 0}));
    EXPECT_EQ(State().clip, (RectT<double>{10, 20, 30, 40}));
    renderer->PushState(); // for the fixture's pop
}

TEST_F(RendererStateTest, PushClipRectClipsAndMovesTheOrigin) {
    // The frame's absolute push: origin at 0, 0, clip as given.
    EXPECT_EQ(State().clip, (RectT<double>{0, 0, 300, 200}));
    EXPECT_EQ(State().offset, (PointT<double>{0, 0}));

    // Relative with a clip larger than the rectangle: the rectangle and the previous clip win,
    // and the clip is then kept in the new coordinates.
    renderer->PushClipRect({250.4, 10.6, 100, 50}, {-1000, -1000, 5000, 5000}, nullptr, true);
    EXPECT_EQ(State().offset, (PointT<double>{250, 11}));
    // Intersection (250.4, 10.6, 49.6, 50) snapped to (250, 10, 50, 50), then moved by -250, -11.
    EXPECT_EQ(State().clip, (RectT<double>{0, -1, 50, 50}));

    // Absolute under that translation: the origin lands on the rectangle's corner in context
    // coordinates and the clip is taken as given (snapped), not moved.
    renderer->PushClipRect({20, 30, 10, 10}, {5.5, 6.5, 10, 10}, nullptr, false);
    // A relative push would have given (270, 41), the old origin (250, 11) plus the corner.
    EXPECT_EQ(State().offset, (PointT<double>{20, 30}));
    EXPECT_EQ(State().clip, (RectT<double>{5, 6, 10, 10}));
    renderer->PopState();

    // Disjoint: an empty clip, whatever the rectangle.
    renderer->PushClipRect({400, 400, 10, 10}, {400, 400, 10, 10}, nullptr, true);
    EXPECT_EQ(State().clip.width, 0);
    EXPECT_EQ(State().clip.height, 0);
    // The base passes the call on even under an empty clip; the recorder notes it together with
    // the clip and origin in force.
    renderer->FillRect({0, 0, 5, 5}, LColorF::FromARGB(0xFFFF0000), true);
    ASSERT_EQ(renderer->GetCalls().size(), 1u);
    EXPECT_EQ(renderer->GetCalls()[0].clip.width, 0);
    EXPECT_EQ(renderer->GetCalls()[0].origin, (PointT<double>{650, 411}));
    renderer->PopState();
    renderer->PopState();
    EXPECT_EQ(context->GetSavedStateCount(), 1);
}

TEST_F(RendererStateTest, PopStateRestoresAllFiveFields) {
    RCPtr<LStencil> outer = LStencil::Create({8, 9});
    renderer->PushClipRect({3, 4, 50, 60}, {0, 0, 50, 60}, outer, true);
    State().alpha = 0.5f;
    // A copy of the whole state, including a counted reference to the outer stencil, so the fields
    // can be compared after the inner push is undone.
    auto before = std::make_unique<RenderState>(State());
    ASSERT_TRUE(before->stencilActive);

    renderer->PushClipRect({7, 7, 5, 5}, {0, 0, 5, 5}, LStencil::Create({2, 3}), true);
    State().alpha = 0.25f;
    // A second stencil inside an active one: a new stencil of its size, at 0, 0.
    ASSERT_TRUE(State().stencil);
    EXPECT_NE(State().stencil.Get(), outer.Get());
    // The size comes from the inner stencil, not from the 8 x 9 outer one, and the outer stencil
    // object is not reused.
    EXPECT_EQ(State().stencil->GetBounds(), (RectT<LONG>{0, 0, 2, 3}));
    EXPECT_TRUE(State().stencilActive);

    renderer->PopState();
    EXPECT_EQ(State().offset, before->offset);
    EXPECT_EQ(State().clip, before->clip);
    EXPECT_EQ(State().alpha, 0.5f);
    // Pointer equality: the pop brings back the very stencil that was active, not an equal copy.
    EXPECT_EQ(State().stencil, before->stencil);
    EXPECT_EQ(State().stencilActive, true);
    // Drops the copy's reference to the outer stencil; otherwise the reference count at the end
    // would be 2.
    before.reset();

    renderer->PopState();
    EXPECT_FALSE(State().stencil);
    EXPECT_FALSE(State().stencilActive);
    EXPECT_EQ(State().offset, (PointT<double>{0, 0}));
    EXPECT_EQ(outer->GetReferenceCount(), 1); // no saved state holds it any more
}

TEST_F(RendererStateTest, PopStateWithNothingSavedChangesNothing) {
    renderer->PopState();
    State().alpha = 0.75f;
    // The first pop used up the fixture's push, so this one finds nothing saved. If it reset the
    // state instead of ignoring the call, the alpha of 0.75 would be lost.
    renderer->PopState();
    EXPECT_EQ(State().alpha, 0.75f);
    EXPECT_EQ(State().clip, kNoClip);
    // Gives the fixture's destructor a saved state to pop.
    renderer->PushState();
}

TEST_F(RendererStateTest, AutoClipFormsPushAndPop) {
    {
        // Given only a renderer, the guard saves the state without changing clip or origin.
        CAutoClip state(renderer);
        EXPECT_EQ(context->GetSavedStateCount(), 2);
        {
            CAutoClip relative(renderer, {10, 10, 20, 20}, {0, 0, 20, 20}, nullptr);
            EXPECT_EQ(State().offset, (PointT<double>{10, 10}));
            // Absolute, so the origin is (5, 5) and not (15, 15), although the relative guard is
            // still in force.
            CAutoClip absolute(renderer, {5, 5, 20, 20}, {5, 5, 20, 20}, nullptr, false);
            EXPECT_EQ(State().offset, (PointT<double>{5, 5}));
            EXPECT_EQ(State().clip, (RectT<double>{5, 5, 20, 20}));
            ClipParams params({0, 0, 1, 1}, {0, 0, 1, 1}, nullptr);
            // Flavor 2 uses the translation and leaves the rectangles unused. From x 5 the origin
            // moves by 1.5 and ends at 7 after rounding.
            params.flavor = 2;
            params.translation = {1.5, 0};
            CAutoClip translate(renderer, params);
            EXPECT_EQ(State().offset, (PointT<double>{7, 5}));
            // The fixture's push plus the four guards alive here. They are destroyed in reverse
            // order of construction, which the state stack needs.
            EXPECT_EQ(context->GetSavedStateCount(), 5);
        }
        EXPECT_EQ(State().offset, (PointT<double>{0, 0}));
    }
    EXPECT_EQ(context->GetSavedStateCount(), 1);

    ClipParams params({0, 0, 1, 1}, {0, 0, 1, 1}, nullptr);
    EXPECT_EQ(params.flavor, 1);
    EXPECT_TRUE(params.relative);
    params.flavor = 3;
    EXPECT_EQ(MessageOf([&] { CAutoClip bad(renderer, params); }),
              "Runtime Error : Unknown PushClip flavor : VX::CAutoClip::CAutoClip : "
              "VXFramework\\Renderer\\Renderer : Line 404");
    // No destructor runs for an object whose constructor throws, so a state pushed before the
    // throw would stay on the stack. The count shows that none was pushed, and the next check that
    // the guard's reference to the renderer is gone.
    EXPECT_EQ(context->GetSavedStateCount(), 1);
    EXPECT_EQ(renderer->GetReferenceCount(), 1);
}

TEST_F(RendererStateTest, DrawFilledRectDrawsOnlyWhatIsVisible) {
    const LColorF red = LColorF::FromARGB(0xFFFF0000);
    // The same red with alpha 0, so only the alpha decides whether a part is drawn.
    const LColorF clear = LColorF::FromARGB(0x00FF0000);
    // The first colour fills and the second outlines. The four calls give one outline, one fill, a
    // fill with an outline, and nothing, which adds up to 4 records.
    renderer->DrawFilledRect({1, 2, 3, 4}, clear, red, 2.0f);
    renderer->DrawFilledRect({1, 2, 3, 4}, red, clear, 2.0f);
    renderer->DrawFilledRect({1, 2, 3, 4}, red, red, 3.0f);
    renderer->DrawFilledRect({1, 2, 3, 4}, clear, clear, 3.0f);
    const auto& calls = renderer->GetCalls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].op, "DrawRect");
    EXPECT_EQ(calls[0].width, 2.0f);
    EXPECT_EQ(calls[1].op, "FillRect");
    EXPECT_TRUE(calls[1].blend);
    // The fill comes before the outline, so the outline ends up on top.
    EXPECT_EQ(calls[2].op, "FillRect");
    EXPECT_EQ(calls[3].op, "DrawRect");
    EXPECT_EQ(calls[3].width, 3.0f);
}

TEST_F(RendererStateTest, AFrameUnwoundByAThrowIsFinishedByItsCallerAndTheNextFrameStarts) {
    // Undoes the fixture's start, because the frame below has to start the same context itself.
    renderer->PopState();
    renderer->RenderFinish(context);
    ASSERT_FALSE(renderer->GetCurrentContext());
    try {
        renderer->RenderStart(context);
        renderer->PushClipRect({0, 0, 300, 200}, {0, 0, 300, 200}, nullptr, false);
        // Unwinding destroys this guard and so pops its state. The PushClipRect and RenderStart
        // before it have no guard, so the handler has to undo them, the pop first.
        CAutoClip inner(renderer, {5, 5, 10, 10}, {0, 0, 10, 10}, nullptr);
        throw std::runtime_error("a look refused a part");
    } catch (const std::runtime_error&) {
        // The context is still started: starting it again is a re-entry.
        EXPECT_EQ(renderer->GetCurrentContext(), context);
        EXPECT_THROW(renderer->RenderStart(context), std::runtime_error);
        renderer->PopState();
        renderer->RenderFinish(context);
    }
    // Zero saved states: the guard's pop and the one in the handler together matched both pushes.
    EXPECT_EQ(context->GetSavedStateCount(), 0);
    EXPECT_EQ(renderer->RenderStart(context), S_OK);
    // Restores the started frame with one saved state that the fixture's destructor expects.
    renderer->PushClipRect({0, 0, 300, 200}, {0, 0, 300, 200}, nullptr, false);
}

TEST(RendererFactoryTest, TypesOutsideTheTableAreADomainErrorAndTheStubDrawsNothing) {
    EXPECT_EQ(MessageOf([] {
                  LRenderer::Create(3, {0, 0, 10, 10}, nullptr);
              }),
              "Domain Error : VX::LRenderer::Create : Renderer\\Renderer : Line 114");
    EXPECT_EQ(MessageOf([] {
                  LRenderer::Create(-1, {0, 0, 10, 10}, nullptr);
              }),
              "Domain Error : VX::LRenderer::Create : Renderer\\Renderer : Line 114");

    RCPtr<LRenderer> stub = LRenderer::Create(2, {0, 0, 10, 10}, nullptr);
    ASSERT_TRUE(stub);
    EXPECT_EQ(stub->GetRendererType(), 2);
    RCPtr<LRenderContextInfo> context;
    ASSERT_EQ(stub->InitRenderContextInfo({0, 0, 10, 10}, nullptr, true, context), S_OK);
    ASSERT_TRUE(context);
    // Start values other than 0 show that the call really writes both outputs.
    int width = -1, height = -1;
    context->GetMaxViewportSize(&width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);

    // The stub reports success but records no context, so the state calls that follow have nothing
    // to act on.
    EXPECT_EQ(stub->RenderStart(context), S_OK);
    EXPECT_FALSE(stub->GetCurrentContext());
    stub->PushClipRect({1, 1, 5, 5}, {1, 1, 5, 5}, nullptr, false);
    EXPECT_EQ(context->GetSavedStateCount(), 0);
    EXPECT_EQ(stub->DrawSurfaceRect(context, {0, 0}, {0, 0, 5, 5}), E_NOTIMPL);
    EXPECT_EQ(stub->DrawSurface(context, {1, 1}), E_NOTIMPL);
    int metrics[3] = {7, 8, 9};
    // Success here does not mean the outputs were written: the metric keeps the caller's 7, so
    // callers should set their values beforehand.
    EXPECT_EQ(stub->GetFontMetrics(nullptr, &metrics[0], &metrics[1], &metrics[2]), S_OK);
    EXPECT_EQ(metrics[0], 7);
    EXPECT_EQ(stub->MeasureString(u"text", nullptr), (RectT<float>{0, 0, 0, 0}));
    EXPECT_EQ(stub->RenderFinish(context), S_OK);
    EXPECT_EQ(stub->RenderFinish(context), S_OK); // nothing recorded, nothing to mismatch
}

} // namespace
} // namespace VX
