/*
 * Clears the current draw buffer to a fixed colour, with the mask and scissor that would limit
 * glClear lifted for the moment and then restored.
 */
#include "platform/wgl/Undefined.h"

#include "platform/wgl/GlDrawable.h"

#include <GL/gl.h>

namespace plat::wgl {

void FillUndefined() {
    GLfloat clear[4];
    GLboolean mask[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The constant is read as 0xAARRGGBB: 0xFFFF00FF gives red 1, green 0, blue 1, alpha 1.
    glClearColor(((kGlUndefinedColour >> 16) & 0xFF) / 255.0f,
                 ((kGlUndefinedColour >> 8) & 0xFF) / 255.0f, (kGlUndefinedColour & 0xFF) / 255.0f,
                 (kGlUndefinedColour >> 24) / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
}

} // namespace plat::wgl
