// The roots of the application layer's classes: CObject, the base with a virtual destructor;
// CCmdTarget, an object that commands can be routed to; and the layer's exceptions.
#pragma once

#include "platform/base/Types.h"

#include <exception>

class CObject {
public:
    virtual ~CObject() = default;

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

class CCmdTarget : public CObject {
public:
    // Routes a command (id, notification code) to a handler; FALSE when none took it. This
    // layer has no command handlers of its own.
    virtual BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo);
};

// Thrown by value; what() says what went wrong.
class CException : public CObject, public std::exception {};

class CResourceException : public CException {
public:
    const char* what() const noexcept override;
};

// A resource (a window class, a module) that the program needs could not be had.
[[noreturn]] void AfxThrowResourceException();
