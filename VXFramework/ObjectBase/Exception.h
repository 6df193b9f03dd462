// The framework's exceptions. Every exception the system throws is an Exception<T>: one of the
// standard exception classes (or FailedResultException) joined with ExceptionBase, carrying a
// message built as kind " : " [detail " : "] operation " : " source " : Line " line.
#pragma once

#include "platform/base/Status.h"

#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace VX {

class ExceptionBase {
public:
    virtual ~ExceptionBase();
    // The message: the standard part's what().
    virtual const char* What() const;
};

// The exception of a negative result code that an operation cannot return. Not a runtime_error.
class FailedResultException : public std::exception {
public:
    explicit FailedResultException(const char* message) : m_message(message) {}
    explicit FailedResultException(const std::string& message) : m_message(message) {}
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

template <class T>
class Exception : public T, public ExceptionBase {
public:
    explicit Exception(const char* message) : T(message) {}
    explicit Exception(const std::string& message) : T(message) {}
};

// An allocation failure carries the standard text only.
template <>
class Exception<std::bad_alloc> : public std::bad_alloc, public ExceptionBase {
public:
    Exception() = default;
    const char* what() const noexcept override { return "bad allocation"; }
};

// The kind that opens a message.
template <class T>
constexpr const char* ExceptionKind = nullptr;
template <>
inline constexpr const char* ExceptionKind<std::logic_error> = "Logic Error";
template <>
inline constexpr const char* ExceptionKind<std::runtime_error> = "Runtime Error";
template <>
inline constexpr const char* ExceptionKind<std::out_of_range> = "Out of Range";
template <>
inline constexpr const char* ExceptionKind<std::domain_error> = "Domain Error";
template <>
inline constexpr const char* ExceptionKind<std::invalid_argument> = "Invalid Argument";
template <>
inline constexpr const char* ExceptionKind<FailedResultException> = "Failed Result";

// Where an exception is thrown: the qualified operation ("VX::StringT<...>::Lock"), the source
// token ("Utilities\Storage/StringT") and the line. Messages name the throw site as the system's
// messages always have; the line is part of the text, not this file's layout.
struct ThrowSite {
    std::string_view operation;
    std::string_view source;
    int line;
};

// "VXRESULT = " and the code in upper-case hexadecimal.
std::string ResultCodeToString(HRESULT code);

std::string ComposeExceptionMessage(std::string_view kind, std::string_view detail,
                                    const ThrowSite& site);

template <class T>
[[noreturn]] void ThrowException(const ThrowSite& site, std::string_view detail = {}) {
    if constexpr (std::is_same_v<T, std::bad_alloc>) {
        throw Exception<std::bad_alloc>();
    } else {
        static_assert(ExceptionKind<T> != nullptr, "not one of the framework's exception kinds");
        throw Exception<T>(ComposeExceptionMessage(ExceptionKind<T>, detail, site));
    }
}

// Throws Exception<FailedResultException> for a failed result.
[[noreturn]] void ThrowFailedResult(HRESULT code, const ThrowSite& site);

// ThrowException<std::bad_alloc>, out of line and without a site: the buffers call it from their
// most frequent operations, whose frames a site built in place would keep in memory.
[[noreturn]] void ThrowBadAlloc();

// Passes a succeeded result on; throws a failed one.
inline HRESULT ThrowIfFailed(HRESULT code, const ThrowSite& site) {
    if (FAILED(code))
        ThrowFailedResult(code, site);
    return code;
}

} // namespace VX
