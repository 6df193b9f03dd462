/*
 * Builds exception messages and throws from out of line; a failed code becomes text first, then
 * the detail part of the composed message.
 */
#include "VXFramework/ObjectBase/Exception.h"

#include <cstdio>

namespace VX {

ExceptionBase::~ExceptionBase() = default;

const char* ExceptionBase::What() const {
    // ExceptionBase is not a std::exception, so this cross-casts to the other base of the complete
    // object.
    const auto* standard = dynamic_cast<const std::exception*>(this);
    return standard ? standard->what() : "";
}

std::string ResultCodeToString(HRESULT code) {
    char text[65];
    // %X needs an unsigned argument; a code of -1 prints as FFFFFFFF.
    std::snprintf(text, sizeof(text), "%X", static_cast<unsigned>(code));
    return std::string("VXRESULT = ") + text;
}

std::string ComposeExceptionMessage(std::string_view kind, std::string_view detail,
                                    const ThrowSite& site) {
    std::string message(kind);
    message += " : ";
    if (!detail.empty()) {
        message += detail;
        message += " : ";
    }
    message += site.operation;
    message += " : ";
    message += site.source;
    message += " : Line ";
    message += std::to_string(site.line);
    return message;
}

void ThrowFailedResult(HRESULT code, const ThrowSite& site) {
    ThrowException<FailedResultException>(site, ResultCodeToString(code));
}

void ThrowBadAlloc() {
    // The empty site is never read: the bad_alloc branch composes no message.
    ThrowException<std::bad_alloc>({});
}

} // namespace VX
