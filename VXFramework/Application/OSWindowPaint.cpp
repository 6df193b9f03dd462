// The OS window's paint frame and its size and position messages.
#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/Application/OSWindow.h"
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/Renderer/Renderer.h"
#include "platform/user32/User32.h"

namespace VX {

namespace {

// Finishes the started frame, also when drawing throws.
class FrameFinisher {
public:
    FrameFinisher(LRenderer& renderer, const RCPtr<LRenderContextInfo>& context)
        : renderer(renderer), context(context) {}
    // Create the finisher after RenderStart, so that RenderFinish runs just for a frame that was
    // started.
    ~FrameFinisher() { renderer.RenderFinish(context); }
    FrameFinisher(const FrameFinisher&) = delete;
    FrameFinisher& operator=(const FrameFinisher&) = delete;

private:
    LRenderer& renderer;
    // A reference to the caller's pointer, not a counted copy: that pointer must outlive the
    // finisher, as OnPaint's local does.
    const RCPtr<LRenderContextInfo>& context;
};

// Several rectangles that cover the viewport between them do not count; it must be one with
// exactly its edges.
bool IsWholeViewport(const LRectList& list, const RectT<LONG>& viewport) {
    RECT only{};
    return list.GetCount() == 1 && list.GetBounds(only) && only.left == viewport.x &&
           only.top == viewport.y && only.right == viewport.x + viewport.width &&
           only.bottom == viewport.y + viewport.height;
}

} // namespace

void OSWindow::OnPaint() {
    RECT update{};
    ::GetUpdateRect(m_hWnd, &update, FALSE);
    // Validated also without a root window, so that the window is not asked to paint again.
    ::ValidateRect(m_hWnd, nullptr);
    // Local references keep the root window, renderer and context alive if painting clears the
    // members.
    RCPtr<LRootWindow> root = rootWindow;
    if (!root || !renderer || !renderContext)
        return;
    RCPtr<LRenderer> frameRenderer = renderer;
    RCPtr<LRenderContextInfo> context = renderContext;
    LRectList local;
    root->TakeDirtyRects(local);
    LRectList& contextList = context->GetDirtyList();
    contextList.Clear();
    contextList.AddList(local);
    // The context's list holds the root window's dirty rectangles and the system's update
    // rectangle, which was read before ValidateRect emptied it.
    contextList.AddRect(update);
    frameRenderer->RenderStart(context);
    {
        FrameFinisher finisher(*frameRenderer, context);
        // An uncovered 800x600 window may have no dirty rectangles of its own; the update
        // rectangle (0, 0, 800, 600) then equals the viewport and everything is drawn. Otherwise
        // the root window draws its own rectangles.
        root->Paint(IsWholeViewport(contextList, context->GetViewport()) ? contextList : local);
    }
    local.Clear();
}

void OSWindow::OnSize(UINT type, int width, int height) {
    if (RCPtr<LRootWindow> root = rootWindow) {
        // Minimizing reports 0x0, so the controls keep their last layout then.
        if (type == SIZE_RESTORED || type == SIZE_MAXIMIZED) {
            root->OnClientSizeChanged({width, height});
            root->SetInvalidateAll();
        }
        if (renderContext)
            renderContext->SetViewport({0, 0, width, height});
    }
    Default();
}

void OSWindow::OnSizing(UINT, LPRECT rect) {
    // Windows drags with this very rectangle, so it is adjusted in place.
    if (rect)
        ConstrainWindowRect(*rect);
    Default();
}

void OSWindow::OnMove(int, int) {
    if (RCPtr<LRootWindow> root = rootWindow) {
        // A window that reached past the work area is repainted whole on its next move. With a
        // work area ending at 1920, a right edge at 2000 sets the flag; moving it back to 1900
        // invalidates everything and leaves the flag clear.
        if (wasOffWorkArea) {
            root->SetInvalidateAll();
            wasOffWorkArea = false;
        }
        if (LFrameworkApp* app = GetFrameworkApp()) {
            const RectT<LONG> area = app->GetWorkArea();
            RECT window{};
            ::GetWindowRect(m_hWnd, &window);
            if (window.left < area.x || window.top < area.y || window.right > area.x + area.width ||
                window.bottom > area.y + area.height)
                wasOffWorkArea = true;
        }
    }
    Default();
}

} // namespace VX
