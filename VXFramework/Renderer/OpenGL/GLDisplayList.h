// LGLDisplayList: a block of GL display lists that holds a compiled geometry of the OpenGL
// renderer (always one list there). The block is allocated on the first compile; calls and
// compiles of a block whose names GL no longer knows fail instead of drawing, and the GL errors
// of each step are drained. UI thread only, with the renderer's GL context current.
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"

namespace VX {

class LGLDisplayList : public virtual LRefCountedObject {
public:
    // A block of count lists, not yet allocated; null for a count of 0.
    static RCPtr<LGLDisplayList> Create(LONG count);
    ~LGLDisplayList() override;

    // Starts compiling list index of the block (glNewList, GL_COMPILE): 0, or E_FAIL when the
    // block could not be allocated. The caller draws and ends the list with glEndList.
    HRESULT BeginCompile(LONG index);
    // Calls n lists from first: E_FAIL when the block is not allocated or a list is not known to
    // GL, E_INVALIDARG when the lists pass the block's end, else 0.
    HRESULT Call(LONG first, LONG n) const;

    LONG GetBase() const { return m_base; }
    LONG GetCount() const { return m_count; }
    // Lists compiled in the process so far (for tests and benchmarks).
    static ULONG GetCompileCount();

private:
    explicit LGLDisplayList(LONG count) : m_count(count) {}

    LONG m_base = -1;
    LONG m_count;
};

} // namespace VX
