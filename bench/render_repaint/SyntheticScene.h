// A synthetic control tree shaped like the control panel's main window, for the repaint
// benchmarks: an 800 x 600 root with four panels, each with three children of two children
// each (41 nodes, three deep). Every node draws one look, made in code as a skin would describe
// it: a client part filling it in its own colour, one to four parts of one atlas image (the
// resource "::SceneAtlas.png") docked as a background, a bar, a strip along the bottom or an
// icon, in the three resize types, and a label of one or two lines. It draws as controls do:
// each node pushes its rectangle (clipped to it) through CAutoClip, is skipped when it lies
// outside the dirty list, and draws its look's client area, non-client parts and label for the
// dirty pieces. Only LRenderer calls: any renderer can draw it.
#pragma once

#include "VXFramework/ControlBase/Look.h"
#include "VXFramework/Renderer/Renderer.h"

#include <vector>

namespace bench {

struct SceneNode {
    VX::RectT<double> rect; // in the parent's coordinates
    VX::RCPtr<VX::LLook> look;
    std::vector<SceneNode> children;
};

class SyntheticScene {
public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;

    // The scene's looks, their labels in the font. The application's renderer measures the
    // labels when they are first drawn.
    explicit SyntheticScene(const VX::ConstRCPtr<VX::LFont>& font);

    int CountNodes() const;
    // Draws every node that meets the dirty list, inside the caller's frame.
    void Draw(const VX::RCPtr<VX::LRenderer>& renderer, const VX::LRectList& dirty) const;

private:
    void DrawNode(const VX::RCPtr<VX::LRenderer>& renderer, const VX::LRectList& dirty,
                  const SceneNode& node, VX::PointT<double> origin) const;

    SceneNode m_root;
};

// One frame as a window host runs it: the dirty rectangles into the context, RenderStart, the
// absolute push of the window clipped to the dirty bounds, the scene, PopState, RenderFinish.
void RenderFrame(const VX::RCPtr<VX::LRenderer>& renderer,
                 const VX::RCPtr<VX::LRenderContextInfo>& context, const SyntheticScene& scene,
                 const std::vector<RECT>& dirty);

} // namespace bench
