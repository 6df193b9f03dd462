/*
 * Builds a fixed tree of nodes and paints it through a renderer, so that successive frames repeat
 * the same drawing work. The constructor numbers the nodes in preorder, and MakeNode derives a
 * node's colour, atlas parts and label from that seed, which makes every scene identical.
 * RenderFrame puts the dirty rectangles into the context's list, opens the frame and hands that
 * same list to Draw. DrawNode then descends from the root, adding up parent offsets and leaving
 * out subtrees that miss the list.
 */
#include "bench/render_repaint/SyntheticScene.h"

namespace bench {

namespace {

using VX::ConstRCPtr;
using VX::LColorF;
using VX::LColorizer;
using VX::LDockedPart;
using VX::LVisualPartDescriptor;
using VX::RCPtr;
using VX::RectT;
using VX::StringT;

constexpr const char16_t* kAtlas = u"::SceneAtlas.png";
// Type 2 has no constant here: it takes a whole 32 x 32 cell and falls to MakeNode's last branch,
// the icon.
constexpr LONG kStretch = 0, kTile = 1;

RCPtr<LVisualPartDescriptor> ColourPart(DWORD argb) {
    auto solid = LColorizer::Create(u"solid", LColorizer::kSolidFill, LColorF::FromARGB(argb), {},
                                    0, 0, 0, 0);
    return LVisualPartDescriptor::Create(u"colour", solid, 1, 1, kStretch, 1.0f, u"", {0, 0, 0, 0});
}

// The parts of the atlas, shared by the looks as a skin's parts are: one per cell and resize
// type (a tiled part takes the cell's top-left 16 x 16).
class AtlasParts {
public:
    // Made on first request and then reused, so equal cell and type give the same part. The cell
    // must be 0 to 15 and the type 0 to 2, which the callers' modulo ensures. Cells count row by
    // row, four to a row: cell 6 starts at x 64, y 32.
    const RCPtr<LVisualPartDescriptor>& Get(int cell, LONG type) {
        RCPtr<LVisualPartDescriptor>& part = m_parts[cell][type];
        if (!part) {
            const LONG size = type == kTile ? 16 : 32;
            part = LVisualPartDescriptor::Create(u"cell", kAtlas,
                                                 {cell % 4 * 32, cell / 4 * 32, size, size}, type,
                                                 nullptr, 1.0f, u"", {0, 0, 0, 0});
        }
        return part;
    }

private:
    RCPtr<LVisualPartDescriptor> m_parts[16][3];
};

// A node of the rectangle whose look has `parts` parts of the atlas (cycling through the cells
// and the three resize types) and a label of `lines` lines.
SceneNode MakeNode(AtlasParts& atlas, const ConstRCPtr<VX::LFont>& font, RectT<double> rect,
                   int seed, int parts, int lines) {
    auto look = VX::LLookDescriptor::Create(u"node");
    // The factor runs from 2 to 13, so no colour channel carries into the next and the result is
    // an opaque grey, from 0x202020 for seed 0 to 0xD0D0D0.
    look->SetClientPart(
        LDockedPart::Create(ColourPart(0xFF000000 | static_cast<DWORD>(0x101010 * (seed % 12 + 2))),
                            LDockedPart::kAll, 0, 0, 0, 0, false, 0, false, 0));
    for (int i = 0; i < parts; ++i) {
        // Seed 3 with four parts takes cells 15, 0, 1, 2 and types 0, 1, 2, 0: a background, a
        // strip, an icon and a bar.
        const int cell = (seed * 5 + i) % 16;
        const LONG type = (seed + i) % 3;
        const RCPtr<LVisualPartDescriptor>& part = atlas.Get(cell, type);
        RCPtr<LDockedPart> docked;
        if (type == kStretch && i == 0) // a background
            docked = LDockedPart::Create(part, LDockedPart::kAll, 0, 0, 0, 0, false, 0, false, 0);
        else if (type == kStretch) // a bar along the top
            docked = LDockedPart::Create(
                part, LDockedPart::kLeft | LDockedPart::kTop | LDockedPart::kRight, 2, 2, -2, 0,
                false, 0, true, 6);
        else if (type == kTile) // a strip along the bottom
            docked = LDockedPart::Create(
                part, LDockedPart::kLeft | LDockedPart::kRight | LDockedPart::kBottom, 0, 0, 0, 0,
                false, 0, true, 12);
        else // an icon at the left
            docked = LDockedPart::Create(part, LDockedPart::kLeft | LDockedPart::kTop, 4, 4, 0, 0,
                                         true, 40, true, 40);
        look->nonClientParts.AppendItem(docked);
    }
    look->SetTextProperties(0, 48, 1, -4, 0, 0, 4, 1, -4, 0, ColourPart(0xFFF0F0F0));

    static const char16_t* texts[] = {u"Sample rate",  u"48000 Hz",    u"Clock source",
                                      u"Internal",     u"Buffer size", u"256 samples",
                                      u"Driver 1.4.2", u"Connected"};
    StringT<WCHAR, char> label;
    for (int i = 0; i < lines; ++i) {
        if (i)
            label.Append(u'\n');
        // Seed 7 with two lines gives "Connected", then wraps round to "Sample rate".
        label.Append(texts[(seed + i) % 8]);
    }
    SceneNode node;
    node.rect = rect;
    node.look = VX::LLook::CreateFromDescriptor(look, false);
    // The look's size is cut to whole pixels while node.rect keeps its fraction: a height of
    // 153.33 becomes 153.
    node.look->SetSize({static_cast<LONG>(rect.width), static_cast<LONG>(rect.height)});
    node.look->SetFont(font);
    node.look->SetText(label);
    return node;
}

} // namespace

SyntheticScene::SyntheticScene(const ConstRCPtr<VX::LFont>& font) {
    // Local to the constructor, so looks share parts within one scene but not between scenes.
    AtlasParts atlas;
    m_root = MakeNode(atlas, font, {0, 0, kWidth, kHeight}, 0, 1, 0);
    const RectT<double> panels[] = {
        {0, 0, 800, 80}, {0, 80, 200, 480}, {200, 80, 600, 480}, {0, 560, 800, 40}};
    int seed = 1;
    for (const RectT<double>& p : panels) {
        SceneNode panel = MakeNode(atlas, font, p, seed++, 2, 1);
        for (int c = 0; c < 3; ++c) {
            // Children side by side along the panel's longer side, inset by 4.
            const bool across = p.width >= p.height;
            // In the 800 x 80 panel the children are 260 wide at x 4, 268 and 532.
            RectT<double> r = across ? RectT<double>{4 + c * (p.width - 8) / 3, 4,
                                                     (p.width - 8) / 3 - 4, p.height - 8}
                                     : RectT<double>{4, 4 + c * (p.height - 8) / 3, p.width - 8,
                                                     (p.height - 8) / 3 - 4};
            const int childSeed = seed++;
            SceneNode child =
                MakeNode(atlas, font, r, childSeed, 1 + childSeed % 4, 1 + childSeed % 2);
            for (int g = 0; g < 2; ++g) {
                RectT<double> inner{4, 4 + g * (r.height - 8) / 2, r.width - 8,
                                    (r.height - 8) / 2 - 2};
                const int innerSeed = seed++;
                child.children.push_back(
                    MakeNode(atlas, font, inner, innerSeed, 1 + innerSeed % 4, 1 + innerSeed % 2));
            }
            panel.children.push_back(std::move(child));
        }
        m_root.children.push_back(std::move(panel));
    }
}

// Not recursive: it counts exactly the depth the constructor builds, so a deeper level would be
// missed. 1 + 4 * (1 + 3 * (1 + 2)) = 41.
int SyntheticScene::CountNodes() const {
    int count = 1;
    for (const SceneNode& panel : m_root.children) {
        ++count;
        for (const SceneNode& child : panel.children)
            count += 1 + static_cast<int>(child.children.size());
    }
    return count;
}

void SyntheticScene::Draw(const RCPtr<VX::LRenderer>& renderer, const VX::LRectList& dirty) const {
    DrawNode(renderer, dirty, m_root, {0, 0});
}

// The origin is the parent's position in the window, since node.rect is relative to the parent. An
// early return drops the whole subtree, which is right only while children lie inside their
// parent. A dirty rectangle {110, 130, 150, 150} reaches four nodes: the root, the left panel, its
// first child and that child's first child.
void SyntheticScene::DrawNode(const RCPtr<VX::LRenderer>& renderer, const VX::LRectList& dirty,
                              const SceneNode& node, VX::PointT<double> origin) const {
    if (!dirty.Intersects(node.rect, origin))
        return;
    // Must live until the function returns, so that the children are drawn inside it too.
    VX::CAutoClip clip(renderer, node.rect, node.rect, nullptr);
    node.look->DrawClientArea(renderer, dirty);
    node.look->DrawNonClientParts(renderer, dirty);
    node.look->DrawLabelText(renderer, dirty, {0, 0});
    const VX::PointT<double> inner{origin.x + node.rect.x, origin.y + node.rect.y};
    for (const SceneNode& child : node.children)
        DrawNode(renderer, dirty, child, inner);
}

void RenderFrame(const RCPtr<VX::LRenderer>& renderer, const RCPtr<VX::LRenderContextInfo>& context,
                 const SyntheticScene& scene, const std::vector<RECT>& dirty) {
    VX::LRectList& list = context->GetDirtyList();
    // Emptied first, or the rectangles of the previous frame could be painted again.
    list.Clear();
    for (const RECT& r : dirty)
        list.AddRect(r);
    RECT bounds{};
    list.GetBounds(bounds);
    renderer->RenderStart(context);
    // The clip is one box around all dirty rectangles, given as position and size: {110, 130, 150,
    // 150} and {520, 300, 560, 320} give 450 x 190 at 110, 130. Nodes in the gap between them are
    // left out by DrawNode's own test.
    renderer->PushClipRect({0, 0, SyntheticScene::kWidth, SyntheticScene::kHeight},
                           {static_cast<double>(bounds.left), static_cast<double>(bounds.top),
                            static_cast<double>(bounds.right - bounds.left),
                            static_cast<double>(bounds.bottom - bounds.top)},
                           nullptr, false);
    scene.Draw(renderer, list);
    renderer->PopState();
    renderer->RenderFinish(context);
}

} // namespace bench
