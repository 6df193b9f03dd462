#include "VXFramework/Application/FrameworkApp.h"

#include "VXFramework/Renderer/Renderer.h"

namespace VX {

namespace {

LFrameworkApp* g_frameworkApp = nullptr;

} // namespace

LFrameworkApp::LFrameworkApp(RCPtr<LStringTable> frameworkStrings)
    : m_frameworkStrings(std::move(frameworkStrings)) {
    g_frameworkApp = this;
}

LFrameworkApp::~LFrameworkApp() {
    if (g_frameworkApp == this)
        g_frameworkApp = nullptr;
}

RCPtr<LRenderer> LFrameworkApp::GetRenderer() {
    return nullptr;
}

LFrameworkApp* GetFrameworkApp() {
    return g_frameworkApp;
}

} // namespace VX
