// LLook: one visual layer of a control, built from a look descriptor of the skin. For the
// control's current size it holds the client rectangle (the client part's offsets from the four
// edges), one rectangle per non-client part docked to the edges, the visual parts drawn in them,
// an optional client image set by the control, and the layout of the control's label (an
// LFontText in the text box the descriptor places).
//
// Drawing is clipped to what is dirty: each pass walks a work list (the dirty list, or the look's
// region moved to window coordinates and cut to the dirty list) and draws each target once per
// piece it meets, clipped to that piece; a target that meets no piece, or lies outside the
// current clip, is not drawn at all. The three passes share the work list.
//
// UI thread only. A look belongs to one control and holds its descriptor and parts.
#pragma once

#include "VXFramework/ControlBase/LookDescriptor.h"
#include "VXFramework/ControlBase/VisualPart.h"
#include "VXFramework/Renderer/FontText.h"
#include "VXFramework/Renderer/RectList.h"
#include "VXFramework/Utilities/Storage/Array.h"
#include "VXFramework/Utilities/Storage/ConstRCPtrArray.h"

#include <functional>

namespace VX {

class LRenderer;

// The looks' access to the line rectangles of a label.
struct LLookList {
    // The rectangle of line index of the font text (laid out when needed); a shared
    // (0, 0, 0, 0) beyond the lines.
    static const RectT<float>& GetAtOrDefault(LFontText& text, ULONG index) {
        return text.GetLineRectRef(index);
    }
};

class LLook : public virtual LRefCountedObject {
public:
    // A look built from the descriptor (SetDescriptor), of size 0 x 0.
    static RCPtr<LLook> CreateFromDescriptor(const ConstRCPtr<LLookDescriptor>& descriptor,
                                             bool wrap);

    // (Re)builds the look: foreground part, font text (wrap and alignments), client part, part
    // slots; then lays it out again at its current size; 0.
    HRESULT SetDescriptor(const ConstRCPtr<LLookDescriptor>& descriptor, bool wrap);
    // Lays the look out for the size (nothing when it is the current one); true.
    bool SetSize(const PointT<LONG>& size);
    // Forwarded to the font text; true without one.
    bool SetText(const StringT<WCHAR, char>& text);
    bool SetFont(const ConstRCPtr<LFont>& font);
    // A null bitmap clears the client image (1 when there was none, else 0); else the bitmap at
    // its own size becomes the client image, drawn instead of the client part when `replaces`,
    // else over it; 0.
    HRESULT SetClientImage(const ConstRCPtr<LBitmap>& bitmap, LONG resizeType, bool replaces);
    // The same with the part itself as the client image (a part of any kind); null clears.
    HRESULT SetClientImage(const ConstRCPtr<LVisualPart>& part, bool replaces);
    void SetTextForegroundPart(const ConstRCPtr<LVisualPart>& part) { m_textForegroundPart = part; }

    virtual HRESULT DrawNonClientParts(const RCPtr<LRenderer>& renderer, const LRectList& dirty);
    virtual HRESULT DrawClientArea(const RCPtr<LRenderer>& renderer, const LRectList& dirty);
    // 1 without font text, else 0; every line position is moved back by the text offset.
    virtual HRESULT DrawLabelText(const RCPtr<LRenderer>& renderer, const LRectList& dirty,
                                  const PointT<double>& textOffset);

    // The colour (0xAARRGGBB) at a point in look coordinates: the first non-transparent answer
    // of the non-client parts, then the client image, then the client part.
    DWORD GetColorAtPoint(const PointT<LONG>& point) const;

    const ConstRCPtr<LLookDescriptor>& GetDescriptor() const { return m_descriptor; }
    const PointT<LONG>& GetSize() const { return m_size; }
    const RectT<LONG>& GetClientRect() const { return m_clientRect; }
    const RCPtr<LFontText>& GetFontText() const { return m_fontText; }
    const PointT<LONG>& GetTextOrigin() const { return m_textOrigin; }
    const ConstRCPtr<LVisualPart>& GetTextForegroundPart() const { return m_textForegroundPart; }
    const ConstRCPtr<LVisualPart>& GetClientImage() const { return m_clientImage; }
    ULONG GetPartCount() const { return m_partRects.GetCount(); }
    const RectT<LONG>& GetPartRect(ULONG index) const { return m_partRects.GetAt(index); }
    // The drawing region in control coordinates; empty means the whole look.
    LRectList& GetRegion() { return m_region; }

protected:
    LLook() = default;
    ~LLook() override;

private:
    // Calls draw once per work-list piece that the target meets inside the current clip, with
    // the piece (the intersection, control coordinates).
    void ForEachPiece(const RCPtr<LRenderer>& renderer, const RectT<LONG>& target,
                      const std::function<void(const RectT<double>&)>& draw);
    void BuildWorkList(const RCPtr<LRenderer>& renderer, const LRectList& dirty);
    RectT<LONG> TextBox() const;
    void LayOutPart(ULONG index);

    ConstRCPtr<LLookDescriptor> m_descriptor;
    ConstRCPtr<LVisualPart> m_textForegroundPart;
    PointT<LONG> m_size{0, 0};
    RectT<LONG> m_clientRect{0, 0, 0, 0};
    Array<RectT<LONG>> m_partRects;
    ConstRCPtrArray<LVisualPart, 1, 0> m_parts;
    ConstRCPtr<LVisualPart> m_clientPart;
    ConstRCPtr<LVisualPart> m_clientImage;
    bool m_clientImageReplaces = false;
    RCPtr<LFontText> m_fontText;
    PointT<LONG> m_textOrigin{0, 0};
    LRectList m_region;
    // The pieces of the frame's current pass, in window coordinates.
    LRectList m_workList;
};

} // namespace VX
