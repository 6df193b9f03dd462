#include "bench/render_repaint/SyntheticScene.h"

namespace bench {

namespace {

using VX::ConstRCPtr;
using VX::LBitmap;
using VX::LColorF;
using VX::RCPtr;
using VX::RectT;
using VX::ResizeType;

// The atlas: 16 cells of 32 x 32 pixels, each tinted in its own colour, with an 8 x 8 mark.
RCPtr<LBitmap> MakeAtlas() {
    RCPtr<LBitmap> atlas = LBitmap::CreateFilledBitmap({128, 128}, LColorF::FromARGB(0xFF808080));
    for (LONG cell = 0; cell < 16; ++cell) {
        const LONG x = cell % 4 * 32, y = cell / 4 * 32;
        const DWORD colour = 0xFF000000 | static_cast<DWORD>(cell * 0x0F0A05 + 0x203040);
        auto tint = VX::LColorizer::Create(u"cell", VX::LColorizer::kSolidFill,
                                           LColorF::FromARGB(colour), {}, 0, 0, 0, 0);
        LBitmap::ApplyColorizer(atlas->CreateSubBitmap(x, y, 32, 32), tint, 1.0f);
        LBitmap::ApplyColorizer(
            atlas->CreateSubBitmap(x + 4, y + 4, 8, 8),
            VX::LColorizer::Create(u"mark", 0, LColorF::FromARGB(0xFFFFFFFF), {}, 0, 0, 0, 0),
            1.0f);
    }
    return atlas;
}

// A node of the rectangle with `parts` parts of the atlas (cycling through the cells and the
// three resize types) and `lines` lines of text.
SceneNode MakeNode(const RCPtr<LBitmap>& atlas, RectT<double> rect, int seed, int parts,
                   int lines) {
    SceneNode node;
    node.rect = rect;
    node.fill = LColorF::FromARGB(0xFF000000 | static_cast<DWORD>(0x101010 * (seed % 12 + 2)));
    const LONG w = static_cast<LONG>(rect.width), h = static_cast<LONG>(rect.height);
    for (int i = 0; i < parts; ++i) {
        const int cell = (seed * 5 + i) % 16;
        const auto type = static_cast<ResizeType>((seed + i) % 3);
        const LONG cellSize = type == ResizeType::Tile ? 16 : 32;
        ScenePart part{
            atlas->CreateSubBitmap(cell % 4 * 32, cell / 4 * 32, cellSize, cellSize), {}, type};
        switch (type) {
        case ResizeType::Stretch: // a background or a bar
            part.destination = i == 0 ? RectT<LONG>{0, 0, w, h} : RectT<LONG>{2, 2, w - 4, 6};
            break;
        case ResizeType::Tile: // a strip along the bottom
            part.destination = {0, h - 12 > 0 ? h - 12 : 0, w, 12};
            break;
        default: // an icon at the left
            part.destination = {4, 4, 40, 40};
            break;
        }
        node.parts.push_back(part);
    }
    static const char16_t* texts[] = {u"Sample rate",  u"48000 Hz",    u"Clock source",
                                      u"Internal",     u"Buffer size", u"256 samples",
                                      u"Driver 1.4.2", u"Connected"};
    for (int i = 0; i < lines; ++i)
        node.lines.push_back(texts[(seed + i) % 8]);
    return node;
}

} // namespace

SyntheticScene::SyntheticScene(const ConstRCPtr<VX::LFont>& font)
    : m_font(font), m_atlas(MakeAtlas()) {
    m_root = MakeNode(m_atlas, {0, 0, kWidth, kHeight}, 0, 1, 0);
    const RectT<double> panels[] = {
        {0, 0, 800, 80}, {0, 80, 200, 480}, {200, 80, 600, 480}, {0, 560, 800, 40}};
    int seed = 1;
    for (const RectT<double>& p : panels) {
        SceneNode panel = MakeNode(m_atlas, p, seed++, 2, 1);
        for (int c = 0; c < 3; ++c) {
            // Children side by side along the panel's longer side, inset by 4.
            const bool across = p.width >= p.height;
            RectT<double> r = across ? RectT<double>{4 + c * (p.width - 8) / 3, 4,
                                                     (p.width - 8) / 3 - 4, p.height - 8}
                                     : RectT<double>{4, 4 + c * (p.height - 8) / 3, p.width - 8,
                                                     (p.height - 8) / 3 - 4};
            const int childSeed = seed++;
            SceneNode child = MakeNode(m_atlas, r, childSeed, 1 + childSeed % 4, 1 + childSeed % 2);
            for (int g = 0; g < 2; ++g) {
                RectT<double> inner{4, 4 + g * (r.height - 8) / 2, r.width - 8,
                                    (r.height - 8) / 2 - 2};
                const int innerSeed = seed++;
                child.children.push_back(
                    MakeNode(m_atlas, inner, innerSeed, 1 + innerSeed % 4, 1 + innerSeed % 2));
            }
            panel.children.push_back(std::move(child));
        }
        m_root.children.push_back(std::move(panel));
    }
}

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

void SyntheticScene::DrawNode(const RCPtr<VX::LRenderer>& renderer, const VX::LRectList& dirty,
                              const SceneNode& node, VX::PointT<double> origin) const {
    if (!dirty.Intersects(node.rect, origin))
        return;
    VX::CAutoClip clip(renderer, node.rect, node.rect, nullptr);
    renderer->FillRect(
        {0, 0, static_cast<LONG>(node.rect.width), static_cast<LONG>(node.rect.height)}, node.fill,
        true);
    for (const ScenePart& part : node.parts)
        renderer->DrawBitmap(part.bitmap, part.destination, part.resizeType);
    LONG y = 4;
    for (const std::u16string& line : node.lines) {
        renderer->DrawText(line.c_str(), m_font, {48, y}, LColorF::FromARGB(0xFFF0F0F0));
        y += 16;
    }
    const VX::PointT<double> inner{origin.x + node.rect.x, origin.y + node.rect.y};
    for (const SceneNode& child : node.children)
        DrawNode(renderer, dirty, child, inner);
}

void RenderFrame(const RCPtr<VX::LRenderer>& renderer, const RCPtr<VX::LRenderContextInfo>& context,
                 const SyntheticScene& scene, const std::vector<RECT>& dirty) {
    VX::LRectList& list = context->GetDirtyList();
    list.Clear();
    for (const RECT& r : dirty)
        list.AddRect(r);
    RECT bounds{};
    list.GetBounds(bounds);
    renderer->RenderStart(context);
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
