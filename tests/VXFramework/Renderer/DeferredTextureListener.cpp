// A GoogleTest listener for the renderer tests: a test that ends with more texture names waiting
// for their context than it began with let textures outlive the context that made them (their
// names can then never be deleted) and fails. Installed by a static object, before main runs.
#include "VXFramework/Renderer/OpenGL/GLTexture.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace VX::test {
namespace {

class DeferredTextureListener : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo&) override {
        m_before = LGLTexture::GetDeferredCount();
    }
    void OnTestEnd(const testing::TestInfo& test) override {
        const std::size_t after = LGLTexture::GetDeferredCount();
        if (after > m_before)
            ADD_FAILURE() << test.test_suite_name() << "." << test.name()
                          << " left texture names waiting for a context that is no more: "
                          << after - m_before;
    }

private:
    std::size_t m_before = 0;
};

[[maybe_unused]] const bool installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new DeferredTextureListener);
    return true;
}();

} // namespace
} // namespace VX::test
