// LGLDisplayList on a Mesa context: allocated at the first compile, replayed by Call, refused
// past its end or without names, deleted with the object.
#include "tests/VXFramework/Renderer/GLContext.h"

#include "VXFramework/Renderer/OpenGL/GLDisplayList.h"

#include <gtest/gtest.h>

namespace VX::test {
namespace {

TEST(GLDisplayListTest, ACompiledListIsReplayedAndDeletedWithItsObject) {
    GLContext gl(8, 8);
    EXPECT_EQ(LGLDisplayList::Create(0), nullptr);

    RCPtr<LGLDisplayList> list = LGLDisplayList::Create(1);
    EXPECT_EQ(list->GetBase(), -1);
    EXPECT_EQ(list->Call(0, 1), E_FAIL); // nothing allocated yet

    const ULONG compiles = LGLDisplayList::GetCompileCount();
    ASSERT_EQ(list->BeginCompile(0), S_OK);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glVertex2f(2, 2);
    glVertex2f(2, 5);
    glVertex2f(5, 5);
    glVertex2f(5, 2);
    glEnd();
    glEndList();
    EXPECT_EQ(LGLDisplayList::GetCompileCount(), compiles + 1);
    EXPECT_EQ(gl.Pixel(3, 3), 0u); // compiled, not drawn

    EXPECT_EQ(list->Call(0, 1), S_OK);
    EXPECT_EQ(gl.Pixel(2, 2), 0xFFFFFFFFu);
    EXPECT_EQ(gl.Pixel(4, 4), 0xFFFFFFFFu);
    EXPECT_EQ(gl.Pixel(5, 5), 0u);
    EXPECT_EQ(list->Call(0, 2), E_INVALIDARG);
    EXPECT_EQ(list->Call(1, 1), E_INVALIDARG);

    const GLuint base = static_cast<GLuint>(list->GetBase());
    EXPECT_TRUE(glIsList(base));
    list = nullptr;
    EXPECT_FALSE(glIsList(base));
}

TEST(GLDisplayListTest, WithoutAContextNothingIsAllocatedAndNothingCalled) {
    RCPtr<LGLDisplayList> list = LGLDisplayList::Create(1);
    EXPECT_EQ(list->BeginCompile(0), E_FAIL);
    EXPECT_EQ(list->GetBase(), -1);
    EXPECT_EQ(list->Call(0, 1), E_FAIL);
}

} // namespace
} // namespace VX::test
