/*
 * Keeps one block of GL display lists behind a reference-counted object. BeginCompile allocates
 * the names on first use and opens a list, the caller draws and ends it, and Call replays it.
 */
#include "VXFramework/Renderer/OpenGL/GLDisplayList.h"

#include "VXFramework/Renderer/OpenGL/GLTexture.h"

#include <GL/gl.h>

namespace VX {

namespace {

ULONG g_compiles = 0;

} // namespace

RCPtr<LGLDisplayList> LGLDisplayList::Create(LONG count) {
    if (count == 0)
        return nullptr;
    return RCPtr<LGLDisplayList>(new LGLDisplayList(count));
}

LGLDisplayList::~LGLDisplayList() {
    if (m_base != -1 && glIsList(static_cast<GLuint>(m_base))) {
        glDeleteLists(static_cast<GLuint>(m_base), m_count);
        DrainGLErrors();
    }
    m_base = -1;
}

ULONG LGLDisplayList::GetCompileCount() {
    return g_compiles;
}

HRESULT LGLDisplayList::BeginCompile(LONG index) {
    if (m_base == -1 && m_count > 0) {
        const GLuint base = glGenLists(m_count);
        if (base != 0)
            m_base = static_cast<LONG>(base);
    }
    // glGenLists makes empty lists, so a fresh block already passes glIsList; a block that GL no
    // longer knows fails here.
    if (m_base == -1 || !glIsList(static_cast<GLuint>(m_base)))
        return E_FAIL;
    glNewList(static_cast<GLuint>(m_base + index), GL_COMPILE);
    DrainGLErrors();
    ++g_compiles;
    return S_OK;
}

HRESULT LGLDisplayList::Call(LONG first, LONG n) const {
    if (m_base == -1)
        return E_FAIL;
    // Summed in 64 bits so that a large first plus n cannot wrap below the count: with a count of
    // 1, first 1 and n 1 gives 2 and is refused.
    if (static_cast<LONGLONG>(first) + n > m_count)
        return E_INVALIDARG;
    for (LONG i = first; i < first + n; ++i) {
        const GLuint name = static_cast<GLuint>(m_base + i);
        if (!glIsList(name))
            return E_FAIL;
        glCallList(name);
        DrainGLErrors();
    }
    return S_OK;
}

} // namespace VX
