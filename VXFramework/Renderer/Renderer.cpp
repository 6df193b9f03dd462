/*
 * Keeps the state that renderers share, such as origin, clip, alpha and stencil, and leaves most
 * drawing to derived classes. The last started context receives every state change: a push copies
 * its current state onto that context's own stack, then alters the current one in place. PopState
 * sends the saved origin, clip and stencil back through the virtual calls a derived renderer can
 * override. Pushes have to be popped before RenderFinish, because leftovers stay in the context;
 * CAutoClip ties each pair to a scope.
 */
#include "VXFramework/Renderer/Renderer.h"

#include "VXFramework/ObjectBase/Exception.h"
#include "VXFramework/Renderer/D3D9Renderer.h"
#include "VXFramework/Renderer/FontRenderer/FreetypeFontRenderer.h"
#include "VXFramework/Renderer/Gdi/GDIRenderer.h"
#include "VXFramework/Renderer/OpenGL/GLGlyphRenderer.h"
#include "VXFramework/Renderer/OpenGL/GLRenderer.h"
#include "VXFramework/Renderer/Polyline.h"
#include "VXFramework/Renderer/Stencil.h"
#include "VXFramework/Utilities/Geometry/Conversions.h"
#include "platform/user32/Painting.h"

#include <algorithm>
#include <cmath>

namespace VX {

namespace {

constexpr const char* kHeader = "VXFramework\\Renderer\\Renderer";

// Half away from zero, to a whole number (as a double: no saturation).
double RoundHalfAway(double value) {
    // 2.5 gives 3 and -2.5 gives -3, so opposite offsets round to opposite values and cancel out.
    return std::round(value);
}

} // namespace

// GetCurrentContext returns a reference, so it needs a lasting null pointer to refer to when
// nothing is started.
const RCPtr<LRenderContextInfo> LRenderer::m_noContext;

RenderState::~RenderState() = default;

LRenderContextInfo::LRenderContextInfo(const RectT<LONG>& viewport, HWND window, bool offscreen)
    : m_window(window), m_offscreen(offscreen ? 1 : 0), m_viewport(viewport) {
    if (window)
        m_dc = ::GetDC(window);
}

LRenderContextInfo::~LRenderContextInfo() {
    m_savedStates.clear();
    m_currentState.stencil = nullptr;
    m_dirtyList.Clear();
}

// Only the OpenGL renderer is given the window here. An unknown type throws, so callers never get
// null for it.
RCPtr<LRenderer> LRenderer::Create(int type, const RectT<LONG>&, HWND window) {
    switch (type) {
    case kRendererOpenGL: {
        // One glyph renderer is both of the font renderer's processors.
        RCPtr<LGlyphProcessor> glyphs(new LGLGlyphRenderer);
        RCPtr<LFontRenderer> fonts(new LFreetypeFontRenderer(glyphs, glyphs));
        return RCPtr<LRenderer>(new LGLRenderer(fonts, window));
    }
    case kRendererGdiPlus:
        return RCPtr<LRenderer>(new LGDIRenderer());
    case kRendererD3D9:
        return RCPtr<LRenderer>(new LD3D9Renderer());
    default:
        ThrowException<std::domain_error>({"VX::LRenderer::Create", "Renderer\\Renderer", 114});
    }
}

LRenderer::~LRenderer() = default;

// The pointer leads into the context object, not into the vector, so starting another context
// leaves it valid.
RenderState* LRenderer::CurrentState() {
    return m_started.empty() ? nullptr : &m_started.back()->m_currentState;
}

HRESULT LRenderer::SetViewport(const RectT<LONG>& viewport) {
    if (!m_started.empty())
        m_started.back()->m_viewport = viewport;
    return S_OK;
}

HRESULT LRenderer::SetStencil(const ConstRCPtr<LStencil>& stencil) {
    if (RenderState* state = CurrentState())
        state->stencil = stencil;
    return S_OK;
}

HRESULT LRenderer::RenderStart(const RCPtr<LRenderContextInfo>& context) {
    if (!context)
        ThrowException<std::runtime_error>({"VX::LRenderer::RenderStart", kHeader, 231},
                                           "Render context is NULL");
    // The whole list is searched, not just its end: the state lives in the context, so a nested
    // second start would share one state stack with the outer one.
    if (std::find(m_started.begin(), m_started.end(), context) != m_started.end())
        ThrowException<std::runtime_error>({"VX::LRenderer::RenderStart", kHeader, 237},
                                           "Render context reentered.");
    // The context's state is not reset here; it continues with whatever the previous frame left.
    m_started.push_back(context);
    return S_OK;
}

HRESULT LRenderer::RenderFinish(const RCPtr<LRenderContextInfo>& context) {
    // The emptiness test must come first, as back() on an empty vector is undefined. A throw
    // leaves the started list unchanged.
    if (m_started.empty() || !(m_started.back() == context))
        ThrowException<std::runtime_error>(
            {"VX::LRenderer::RenderFinish", kHeader, 250},
            "RenderFinish context does not match RenderStart context");
    m_started.pop_back();
    return S_OK;
}

void LRenderer::FillScaledColorRects(const ColorRectListT<float>& list) {
    const double scaleX = list.GetScaleX();
    const double scaleY = list.GetScaleY();
    for (int i = list.GetCount(); i-- > 0;) {
        const RectT<float>& r = list.GetRect(i);
        // Position and size are rounded separately: at scale 1, x 1.4 and width 1.4 become 1 and
        // 1, which puts the right edge at 2.
        FillRect({RoundToLong(r.x * scaleX), RoundToLong(r.y * scaleY),
                  RoundToLong(r.width * scaleX), RoundToLong(r.height * scaleY)},
                 LColorF::FromARGB(list.GetColor(i)), true);
    }
}

void LRenderer::DrawFilledRect(const RectT<LONG>& rect, const LColorF& fill, const LColorF& border,
                               float borderWidth) {
    if (fill.alpha > 0)
        FillRect(rect, fill, true);
    // Drawn after the fill so that the border lies on top of it.
    if (border.alpha > 0)
        DrawRect(rect, border, borderWidth);
}

void LRenderer::PushState() {
    if (!m_started.empty())
        m_started.back()->m_savedStates.push_back(
            std::make_unique<RenderState>(m_started.back()->m_currentState));
}

void LRenderer::PopState() {
    if (m_started.empty() || m_started.back()->m_savedStates.empty())
        return;
    // Holds a reference so that the context outlives the virtual calls below.
    RCPtr<LRenderContextInfo> context = m_started.back();
    // Copied by value, because pop_back destroys the saved object.
    RenderState saved = *context->m_savedStates.back();
    context->m_savedStates.pop_back();
    RenderState& current = context->m_currentState;
    // Translate takes a delta: going from origin 110 back to 100 passes -10.
    Translate({saved.offset.x - current.offset.x, saved.offset.y - current.offset.y});
    // Assigned outright, since adding a difference of doubles can miss the saved value slightly.
    current.offset = saved.offset;
    current.alpha = saved.alpha;
    // Follows the origin, because the clip is expressed relative to it.
    SetClipRect(saved.clip);
    SetStencil(saved.stencil);
    current.stencilActive = saved.stencilActive;
}

void LRenderer::PushTranslate(const PointT<double>& offset) {
    // With no saved state nothing is pushed, and a matching PopState then finds nothing to restore
    // either.
    if (m_started.empty() || m_started.back()->m_savedStates.empty())
        return;
    PushState();
    PointT<double> rounded{RoundHalfAway(offset.x), RoundHalfAway(offset.y)};
    Translate(rounded);
    RenderState& current = m_started.back()->m_currentState;
    // Moving the origin by 11 turns a clip starting at 0 into one starting at -11, the same place
    // on the target.
    current.clip.x -= rounded.x;
    current.clip.y -= rounded.y;
}

// Example, relative: with origin 100, 50, rect 10, 20, 30, 30, clip 0, 0, 25, 100 and a current
// clip of 0, 0, 100, 100, the overlap is 10, 20, 15, 30. The origin becomes 110, 70 and the stored
// clip 0, 0, 15, 30. When not relative, the clip is only snapped, neither intersected nor shifted.
void LRenderer::PushClipRect(const RectT<double>& rect, const RectT<double>& clip,
                             const ConstRCPtr<LStencil>& stencil, bool relative) {
    if (m_started.empty())
        return;
    RenderState& current = m_started.back()->m_currentState;
    PointT<double> translation =
        relative ? PointT<double>{rect.x, rect.y}
                 : PointT<double>{rect.x - current.offset.x, rect.y - current.offset.y};
    translation = {RoundHalfAway(translation.x), RoundHalfAway(translation.y)};
    PushState();

    RectT<double> newClip = clip;
    if (relative &&
        !(IntersectRect(newClip, newClip, rect) && IntersectRect(newClip, newClip, current.clip))) {
        // Without overlap the state is still pushed, with a zero-sized clip, so the later PopState
        // stays balanced.
        newClip.width = 0;
        newClip.height = 0;
    }
    newClip.SnapToPixels();
    SetClipRect(newClip);
    Translate(translation);
    if (relative) {
        current.clip.x -= translation.x;
        current.clip.y -= translation.y;
    }

    if (!stencil)
        return;
    // The flag is copied with the state, so it is already true when an enclosing push set a
    // stencil.
    if (!current.stencilActive) {
        SetStencil(stencil);
        current.stencilActive = true;
    } else {
        SetStencil(LStencil::Create({stencil->GetWidth(), stencil->GetHeight()}));
    }
}

void LRenderer::SetClipRect(const RectT<double>& clip) {
    if (RenderState* state = CurrentState())
        state->clip = clip;
}

// Leaves the clip alone; the push methods shift it themselves after moving the origin.
void LRenderer::Translate(const PointT<double>& delta) {
    if (RenderState* state = CurrentState()) {
        state->offset.x += delta.x;
        state->offset.y += delta.y;
    }
}

// Flavor 1 and relative stay at their defaults; the other flavours need the fields set afterwards.
ClipParams::ClipParams(const RectT<double>& rect, const RectT<double>& clip,
                       const ConstRCPtr<LStencil>& stencil)
    : rect(rect), clip(clip), stencil(stencil) {}

CAutoClip::CAutoClip(const RCPtr<LRenderer>& renderer) : m_renderer(renderer) {
    m_renderer->PushState();
}

CAutoClip::CAutoClip(const RCPtr<LRenderer>& renderer, const RectT<double>& rect,
                     const RectT<double>& clip, const ConstRCPtr<LStencil>& stencil)
    : CAutoClip(renderer, rect, clip, stencil, true) {}

CAutoClip::CAutoClip(const RCPtr<LRenderer>& renderer, const RectT<double>& rect,
                     const RectT<double>& clip, const ConstRCPtr<LStencil>& stencil, bool relative)
    : m_renderer(renderer) {
    m_renderer->PushClipRect(rect, clip, stencil, relative);
}

CAutoClip::CAutoClip(const RCPtr<LRenderer>& renderer, const ClipParams& params)
    : m_renderer(renderer) {
    switch (params.flavor) {
    case 0:
        m_renderer->PushState();
        break;
    case 1:
        m_renderer->PushClipRect(params.rect, params.clip, params.stencil, params.relative);
        break;
    case 2:
        m_renderer->PushTranslate(params.translation);
        break;
    default:
        // The constructor has not finished, so the destructor does not run and no state is popped.
        ThrowException<std::runtime_error>({"VX::CAutoClip::CAutoClip", kHeader, 404},
                                           "Unknown PushClip flavor");
    }
}

// Also runs on unwind. It pops whichever context is current, so the object must die before that
// context's RenderFinish.
CAutoClip::~CAutoClip() {
    m_renderer->PopState();
}

} // namespace VX
