/*
 * Lays out and draws one appearance of a control: docked parts, a client area and a text.
 * SetDescriptor takes over the visual parts and forces a new size pass, and SetSize turns the
 * docking offsets into rectangles relative to the look. The draw methods paint those rectangles
 * piece by piece where they meet the dirty list, using the renderer's current offset to convert
 * between the two coordinate systems. They share one work list, which each of them fills and
 * clears, so they must not be nested.
 */
#include "VXFramework/ControlBase/Look.h"

#include "VXFramework/ObjectBase/Exception.h"
#include "VXFramework/Renderer/Renderer.h"

#include <algorithm>
#include <cmath>

namespace VX {

namespace {

constexpr const char* kSource = "ControlBase\\Look";

// Any nonzero alpha passes, so a half-transparent colour also ends the search in GetColorAtPoint.
bool Opaque(DWORD argb) {
    return (argb >> 24) != 0;
}

// A 64-bit layout value saturated to the 32-bit range.
LONG Saturate(LONGLONG value) {
    // The lower limit is written as a subtraction because 2147483648 does not fit a 32-bit signed
    // literal.
    return static_cast<LONG>(std::clamp<LONGLONG>(value, -2147483647 - 1, 2147483647));
}

// Truncated toward zero and saturated, as RoundToLong saturates (NaN gives -2^31 too).
LONG TruncateToLong(float value) {
    // The negated comparison also catches NaN, which fails every ordering test. Both limits are
    // powers of two and so exact as floats, and the cast below is reached only by values it can
    // represent.
    if (!(value >= -2147483648.0f))
        return -2147483647 - 1;
    if (value >= 2147483648.0f)
        return 2147483647;
    return static_cast<LONG>(value);
}

PointT<float> SizeOf(const RectT<LONG>& rect) {
    return {ToFloatCoordinate(rect.width), ToFloatCoordinate(rect.height)};
}

// The origin and clip of the renderer's current state; no clipping without a started context.
const RenderState& CurrentState(const RCPtr<LRenderer>& renderer) {
    // Static because a reference to it is returned.
    static const RenderState none;
    const RCPtr<LRenderContextInfo>& context = renderer->GetCurrentContext();
    return context ? context->GetCurrentState() : none;
}

} // namespace

LLook::~LLook() = default;

RCPtr<LLook> LLook::CreateFromDescriptor(const ConstRCPtr<LLookDescriptor>& descriptor, bool wrap) {
    RCPtr<LLook> look(new LLook);
    look->SetDescriptor(descriptor, wrap);
    return look;
}

// The descriptor must not be null. The visual parts are fetched here once, so drawing does not go
// back to the descriptor for them.
HRESULT LLook::SetDescriptor(const ConstRCPtr<LLookDescriptor>& descriptor, bool wrap) {
    m_descriptor = descriptor;
    m_textForegroundPart =
        descriptor->textForegroundPart
            ? ConstRCPtr<LVisualPart>(descriptor->textForegroundPart->GetVisualPart())
            : ConstRCPtr<LVisualPart>();
    if (!descriptor->hasText) {
        m_fontText = nullptr;
    } else {
        // An existing text object is kept, so its text and font survive a change of descriptor. A
        // descriptor without text drops both.
        if (!m_fontText)
            m_fontText = LFontText::Create(StringT<WCHAR, char>(), nullptr);
        m_fontText->SetWrap(wrap);
        m_fontText->SetHAlign(descriptor->textHAlign);
        m_fontText->SetVAlign(descriptor->textVAlign);
    }
    m_clientPart = descriptor->clientPart
                       ? ConstRCPtr<LVisualPart>(descriptor->clientPart->GetVisualPart())
                       : ConstRCPtr<LVisualPart>();
    const ULONG count = descriptor->nonClientParts.GetCount();
    m_partRects.SetCount(count);
    m_parts.SetCount(count);
    // SetSize ignores an unchanged size, so the stored one is zeroed to force a full layout. If
    // the size really is 0 by 0, that call returns at once and the parts are laid out at the first
    // other size.
    const PointT<LONG> size = m_size;
    m_size = {0, 0};
    SetSize(size);
    return S_OK;
}

// Works out the rectangle of one part. In a look 100 wide, a part 20 wide docked right at offset 0
// spans 80 to 100. Docked left at 10 and right at -10 it spans 10 to 90 and its own width is
// ignored. Docked to neither side it is centred from 40 to 60.
void LLook::LayOutPart(ULONG index) {
    const RCPtr<LDockedPart>& docked = m_descriptor->nonClientParts.GetAt(index);
    // In 64 bits: offsets and sizes from the skin may be anywhere in the 32-bit range.
    const LONGLONG W = m_size.x;
    const LONGLONG H = m_size.y;
    // A fixed width or height wins over the size in the part's descriptor. Without either it is 0.
    const LONGLONG pw =
        docked->hasWidth ? docked->width : (docked->part ? docked->part->size.width : 0);
    const LONGLONG ph =
        docked->hasHeight ? docked->height : (docked->part ? docked->part->size.height : 0);
    const bool hasLeft = docked->edges & LDockedPart::kLeft;
    const bool hasTop = docked->edges & LDockedPart::kTop;
    const bool hasRight = docked->edges & LDockedPart::kRight;
    const bool hasBottom = docked->edges & LDockedPart::kBottom;
    LONGLONG left = hasLeft ? docked->left : 0;
    LONGLONG top = hasTop ? docked->top : 0;
    LONGLONG right = hasRight ? W + docked->right : W;
    LONGLONG bottom = hasBottom ? H + docked->bottom : H;
    // A missing edge is derived from the opposite one. When both are missing these values mean
    // nothing, and the centring below replaces them.
    if (!hasLeft)
        left = right - pw;
    if (!hasTop)
        top = bottom - ph;
    if (!hasRight)
        right = left + pw;
    if (!hasBottom)
        bottom = top + ph;
    if (!hasLeft && !hasRight) {
        // A part wider than the look hangs over on both sides: width 20 in a look of 10 starts at
        // -5.
        left = (W - pw) / 2;
        right = left + pw;
    }
    if (!hasTop && !hasBottom) {
        top = (H - ph) / 2;
        bottom = top + ph;
    }
    m_partRects.GetAt(index) = {Saturate(left), Saturate(top), Saturate(right - left),
                                Saturate(bottom - top)};
    m_parts.GetAt(index) = docked->GetVisualPart();
}

bool LLook::SetSize(const PointT<LONG>& size) {
    if (size == m_size)
        return true;
    // Stored before the parts are laid out, because LayOutPart reads m_size.
    m_size = size;
    // In 64 bits: offsets from the skin may be anywhere in the 32-bit range.
    const LONGLONG W = size.x;
    const LONGLONG H = size.y;
    const ConstRCPtr<LDockedPart>& client = m_descriptor->clientPart;
    const LONGLONG L = client ? client->left : 0;
    const LONGLONG T = client ? client->top : 0;
    const LONGLONG R = client ? client->right : 0;
    const LONGLONG B = client ? client->bottom : 0;
    // The upper bound is kept at 0 or more, since std::clamp requires its bounds in order.
    const LONGLONG x = std::clamp<LONGLONG>(L, 0, std::max<LONGLONG>(W, 0));
    const LONGLONG y = std::clamp<LONGLONG>(T, 0, std::max<LONGLONG>(H, 0));
    // The client area never reaches past the look. With W 100 and L 10, R -10 gives min(90, 80) =
    // 80, while R 5 gives min(90, 95) = 90. Offsets that cross, such as L 70 with R -40, give 0.
    const LONGLONG width = W + R - x < 0 ? 0 : std::min(W - x, W + R - x);
    const LONGLONG height = H + B - y < 0 ? 0 : std::min(H - y, H + B - y);
    m_clientRect = {Saturate(x), Saturate(y), Saturate(width), Saturate(height)};

    for (ULONG i = 0; i < m_partRects.GetCount(); ++i)
        LayOutPart(i);

    if (m_fontText) {
        const LLookDescriptor& d = *m_descriptor;
        const float w = static_cast<float>(W);
        const float h = static_cast<float>(H);
        // Each text edge is an absolute part plus a fraction of the look's size: -4 with fraction
        // 1 in a width of 100 gives 96. The box size is rounded, while the origin is truncated
        // toward zero.
        const float left = static_cast<float>(d.textLeftAbs) + d.textLeftRel * w;
        const float right = static_cast<float>(d.textRightAbs) + d.textRightRel * w;
        const float top = static_cast<float>(d.textTopAbs) + d.textTopRel * h;
        const float bottom = static_cast<float>(d.textBottomAbs) + d.textBottomRel * h;
        m_fontText->SetBoxSize(RoundToLong(right - left), RoundToLong(bottom - top));
        m_textOrigin = {TruncateToLong(left), TruncateToLong(top)};
    }
    return true;
}

// Without a text object there is nothing to update. That counts as success, and the string is not
// kept.
bool LLook::SetText(const StringT<WCHAR, char>& text) {
    return m_fontText ? m_fontText->SetText(text) : true;
}

bool LLook::SetFont(const ConstRCPtr<LFont>& font) {
    return m_fontText ? m_fontText->SetFont(font) : true;
}

HRESULT LLook::SetClientImage(const ConstRCPtr<LBitmap>& bitmap, LONG resizeType, bool replaces) {
    if (!bitmap) {
        // S_FALSE tells the caller that there was no image to remove. The replace flag keeps its
        // old value, which does not matter because drawing tests the image first.
        const bool had = static_cast<bool>(m_clientImage);
        m_clientImage = nullptr;
        return had ? S_OK : S_FALSE;
    }
    m_clientImage = LVisualPart::CreateFromDescriptor(StringT<WCHAR, char>(), bitmap, resizeType,
                                                      nullptr, 1.0f, nullptr);
    m_clientImageReplaces = replaces;
    return S_OK;
}

HRESULT LLook::SetClientImage(const ConstRCPtr<LVisualPart>& part, bool replaces) {
    if (!part) {
        const bool had = static_cast<bool>(m_clientImage);
        m_clientImage = nullptr;
        return had ? S_OK : S_FALSE;
    }
    m_clientImage = part;
    m_clientImageReplaces = replaces;
    return S_OK;
}

// Fills the shared list with what has to be drawn, in the coordinates of the dirty list. An empty
// region means no restriction. Otherwise the region is relative to the look and must be moved by
// the current offset before it is intersected: 0 to 50 at offset 200 becomes 200 to 250.
void LLook::BuildWorkList(const RCPtr<LRenderer>& renderer, const LRectList& dirty) {
    m_workList.Clear();
    if (m_region.IsEmpty()) {
        m_workList.AddList(dirty);
        return;
    }
    const PointT<double>& origin = CurrentState(renderer).offset;
    m_workList.AddList(m_region);
    m_workList.Offset(RoundToLong(origin.x), RoundToLong(origin.y));
    m_workList.IntersectWith(dirty);
    m_workList.Normalize();
}

// Calls `draw` once for each piece of the work list that meets both the target and the current
// clip, in coordinates relative to the look. At offset 200, a piece from 210 to 260 becomes x 10,
// width 50.
void LLook::ForEachPiece(const RCPtr<LRenderer>& renderer, const RectT<LONG>& target,
                         const std::function<void(const RectT<double>&)>& draw) {
    const RenderState& state = CurrentState(renderer);
    // Offset and clip are copied because the callback pushes and pops renderer states while the
    // loop is running.
    const PointT<double> origin = state.offset;
    const RectT<double> clip = state.clip;
    const RectT<double> targetRect = target.ToDouble();
    for (const RectNode* node = m_workList.GetFirst(); node; node = node->next) {
        // The first operand is made a double before subtracting, so extreme coordinates cannot
        // overflow 32 bits.
        const RectT<double> piece{static_cast<double>(node->rect.left) - origin.x,
                                  static_cast<double>(node->rect.top) - origin.y,
                                  static_cast<double>(node->rect.right) - node->rect.left,
                                  static_cast<double>(node->rect.bottom) - node->rect.top};
        RectT<double> cut;
        if (!IntersectRect(cut, targetRect, piece))
            continue;
        // A piece that only touches the edge of the clip has no area inside it and is skipped.
        if (!(cut.x < clip.x + clip.width && cut.x + cut.width > clip.x &&
              cut.y < clip.y + clip.height && cut.y + cut.height > clip.y))
            continue;
        draw(cut);
    }
}

HRESULT LLook::DrawNonClientParts(const RCPtr<LRenderer>& renderer, const LRectList& dirty) {
    BuildWorkList(renderer, dirty);
    for (ULONG i = 0; i < m_parts.GetCount(); ++i) {
        const ConstRCPtr<LVisualPart>& part = m_parts.GetAt(i);
        if (!part)
            continue;
        const RectT<LONG>& rect = m_partRects.GetAt(i);
        // The part is drawn at its full size for each piece and the clip cuts out what is needed,
        // so its scaling does not depend on how the dirty area is divided.
        ForEachPiece(renderer, rect, [&](const RectT<double>& cut) {
            renderer->PushClipRect(rect.ToDouble(), cut, nullptr, true);
            part->Draw(renderer, SizeOf(rect));
            renderer->PopState();
        });
    }
    m_workList.Clear();
    return S_OK;
}

HRESULT LLook::DrawClientArea(const RCPtr<LRenderer>& renderer, const LRectList& dirty) {
    BuildWorkList(renderer, dirty);
    // The image is painted over the client part unless it was set to replace it.
    const bool drawClientPart = m_clientPart && !(m_clientImage && m_clientImageReplaces);
    ForEachPiece(renderer, m_clientRect, [&](const RectT<double>& cut) {
        renderer->PushClipRect(m_clientRect.ToDouble(), cut, nullptr, true);
        if (drawClientPart)
            m_clientPart->Draw(renderer, SizeOf(m_clientRect));
        if (m_clientImage)
            m_clientImage->Draw(renderer, SizeOf(m_clientRect));
        renderer->PopState();
    });
    m_workList.Clear();
    return S_OK;
}

// Needs the text object; DrawLabelText tests for it before calling.
RectT<LONG> LLook::TextBox() const {
    return {m_textOrigin.x, m_textOrigin.y, m_fontText->GetBoxWidth(), m_fontText->GetBoxHeight()};
}

HRESULT LLook::DrawLabelText(const RCPtr<LRenderer>& renderer, const LRectList& dirty,
                             const PointT<double>& textOffset) {
    if (!m_fontText)
        return 1;
    BuildWorkList(renderer, dirty);
    const RectT<LONG> box = TextBox();
    const RectT<double> whole = RectT<LONG>{0, 0, m_size.x, m_size.y}.ToDouble();
    ForEachPiece(renderer, box, [&](const RectT<double>& cut) {
        renderer->PushClipRect(whole, cut, nullptr, true);
        // Text is painted in one solid colour only, so a bitmap or another kind of colorizer
        // raises an error. Without a foreground part or a colorizer nothing is painted, and the
        // call still returns S_OK.
        const LVisualPart* foreground = m_textForegroundPart.Get();
        if (foreground && foreground->GetBitmap()) {
            ThrowException<std::domain_error>(
                {"VX::LLook::DrawLabelText", kSource, 293},
                "Bitmap fill for text foreground part not yet implemented.");
        }
        if (foreground && foreground->GetColorizer() &&
            foreground->GetColorizer()->colorType != LColorizer::kSolidFill) {
            ThrowException<std::domain_error>(
                {"VX::LLook::DrawLabelText", kSource, 302},
                "Gradient fill for text foreground part not yet implemented.");
        }
        if (foreground && foreground->GetColorizer()) {
            // The guard lives only in this block, so its clip ends before the PopState below.
            CAutoClip guard(renderer, box.ToDouble(), box.ToDouble(), nullptr);
            // A solid fill has the same colour everywhere, so the point (0, 0) will do.
            const LColorF color =
                LColorF::FromARGB(foreground->GetColorAtPoint(PointT<LONG>{0, 0}));
            const ULONG lines = m_fontText->GetLineCount();
            for (ULONG i = 0; i < lines; ++i) {
                const RectT<float> line = m_fontText->GetLineRect(i);
                // The offset is subtracted, so a larger one moves the text up and left: a line at
                // y 40 with offset 30 is drawn at 10.
                const PointT<double> position{static_cast<double>(line.x) - textOffset.x,
                                              static_cast<double>(line.y) - textOffset.y};
                renderer->DrawText(m_fontText->GetLineText(i), m_fontText->GetFont(),
                                   position.ToLong(), color);
            }
        }
        renderer->PopState();
    });
    m_workList.Clear();
    return S_OK;
}

DWORD LLook::GetColorAtPoint(const PointT<LONG>& point) const {
    // The start value has alpha 0 and so counts as nothing found. Parts are asked by rising index
    // until one gives a visible colour, then the client image, then the client part.
    DWORD result = 0x00FFFFFF;
    for (ULONG i = 0; i < m_parts.GetCount() && !Opaque(result); ++i) {
        const ConstRCPtr<LVisualPart>& part = m_parts.GetAt(i);
        if (!part)
            continue;
        const RectT<LONG>& rect = m_partRects.GetAt(i);
        // The point is passed relative to the part's rectangle, with no test here of whether it
        // lies inside.
        result = part->GetColorAtPoint(
            PointT<float>{ToFloatCoordinate(static_cast<double>(point.x) - rect.x),
                          ToFloatCoordinate(static_cast<double>(point.y) - rect.y)},
            SizeOf(rect));
    }
    const PointT<float> inClient{ToFloatCoordinate(static_cast<double>(point.x) - m_clientRect.x),
                                 ToFloatCoordinate(static_cast<double>(point.y) - m_clientRect.y)};
    if (!Opaque(result) && m_clientImage)
        result = m_clientImage->GetColorAtPoint(inClient, SizeOf(m_clientRect));
    if (!Opaque(result) && m_clientPart)
        result = m_clientPart->GetColorAtPoint(inClient, SizeOf(m_clientRect));
    return result;
}

} // namespace VX
