// A synthetic control tree shaped like the control panel's main window, for the repaint
// benchmarks: an 800 x 600 root with four panels, each with three children of two children
// each (41 nodes, three deep). Every node fills its rectangle, draws one to four parts of one
// atlas in the three resize types and one or two lines of text. It draws as controls do: each
// node pushes its rectangle (clipped to it) through CAutoClip and is skipped when it lies outside
// the dirty list. Only LRenderer calls: any renderer can draw it.
#pragma once

#include "VXFramework/Renderer/Renderer.h"
#include "VXFramework/Utilities/Graphics/Bitmap.h"

#include <string>
#include <vector>

namespace bench {

struct ScenePart {
    VX::ConstRCPtr<VX::LBitmap> bitmap;
    VX::RectT<LONG> destination; // in the node's coordinates
    VX::ResizeType resizeType;
};

struct SceneNode {
    VX::RectT<double> rect; // in the parent's coordinates
    VX::LColorF fill;
    std::vector<ScenePart> parts;
    std::vector<std::u16string> lines;
    std::vector<SceneNode> children;
};

class SyntheticScene {
public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;

    // The scene over a generated 128 x 128 atlas, its text in the font.
    explicit SyntheticScene(const VX::ConstRCPtr<VX::LFont>& font);

    int CountNodes() const;
    // Draws every node that meets the dirty list, inside the caller's frame.
    void Draw(const VX::RCPtr<VX::LRenderer>& renderer, const VX::LRectList& dirty) const;

private:
    void DrawNode(const VX::RCPtr<VX::LRenderer>& renderer, const VX::LRectList& dirty,
                  const SceneNode& node, VX::PointT<double> origin) const;

    VX::ConstRCPtr<VX::LFont> m_font;
    VX::RCPtr<VX::LBitmap> m_atlas;
    SceneNode m_root;
};

// One frame as a window host runs it: the dirty rectangles into the context, RenderStart, the
// absolute push of the window clipped to the dirty bounds, the scene, PopState, RenderFinish.
void RenderFrame(const VX::RCPtr<VX::LRenderer>& renderer,
                 const VX::RCPtr<VX::LRenderContextInfo>& context, const SyntheticScene& scene,
                 const std::vector<RECT>& dirty);

} // namespace bench
