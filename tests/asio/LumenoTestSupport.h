// Test support for the ASIO driver: a driver object made the way the class factory makes it and
// released at the end, and the stand-in client library it binds.
#pragma once

#include "asio/common/asio/LumenoDriver.h"
#include "tests/outside/PellicorTestSupport.h"

#include <gtest/gtest.h>

namespace LumenoTest {

// Owns one reference to a new driver object.
class DriverRef {
public:
    DriverRef() {
        HRESULT result = S_OK;
        m_unknown = CreateLumenoDriver(nullptr, &result);
        if (m_unknown)
            m_unknown->AddRef();
    }
    ~DriverRef() { Reset(); }
    DriverRef(const DriverRef&) = delete;
    DriverRef& operator=(const DriverRef&) = delete;

    LumenoDriver* operator->() const { return LumenoDriver::FromUnknown(m_unknown); }
    LumenoDriver& operator*() const { return *operator->(); }
    explicit operator bool() const { return m_unknown != nullptr; }
    // Releases the object now (its destructor runs).
    void Reset() {
        if (m_unknown)
            m_unknown->Release();
        m_unknown = nullptr;
    }

private:
    IUnknown* m_unknown = nullptr;
};

// A bool Variant as the client library carries it.
inline VX::Variant BoolValue(bool on) {
    return pellicor::test::Bool(on);
}

} // namespace LumenoTest
