// A recording fake in place of the user-mode face, for the ASIO driver's property requests: it
// opens the paths a test names (each open is an event handle of the process's handle table, so
// the table shows what is left open), records every request's handle, header and data bytes, and
// answers from the test's script, a function of the request alone. One request can be held
// inside the fake until the test lets it go.
#pragma once

#include "asio/common/asio/KernelDeviceHandle.h"
#include "platform/ks/KsRecords.h"

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace LumenoTest {

struct Request {
    HANDLE handle = nullptr;
    std::vector<BYTE> header;
    std::vector<BYTE> data; // the data buffer as it came in

    GUID Set() const { return Field<GUID>(0); }
    ULONG Id() const { return Field<ULONG>(16); }
    ULONG Flags() const { return Field<ULONG>(20); }
    ULONG Index() const { return Field<ULONG>(24); }
    template <class T>
    T Field(size_t offset) const {
        T value{};
        if (offset + sizeof(T) <= header.size())
            std::memcpy(&value, header.data() + offset, sizeof(T));
        return value;
    }
    template <class T>
    T DataAt(size_t offset) const {
        T value{};
        if (offset + sizeof(T) <= data.size())
            std::memcpy(&value, data.data() + offset, sizeof(T));
        return value;
    }
};

// Fills a get-request's data and answers whether the request succeeds.
using Script = std::function<bool(const Request& request, BYTE* data, ULONG size)>;

class KsPropertyFake {
public:
    // Installs the fake; every request succeeds without writing data until a script is set.
    KsPropertyFake();
    // Restores the user-mode face.
    ~KsPropertyFake();
    KsPropertyFake(const KsPropertyFake&) = delete;
    KsPropertyFake& operator=(const KsPropertyFake&) = delete;

    void AddPath(const std::string& path);
    void SetScript(Script script);

    std::vector<Request> Requests() const;
    void Clear();

    // The next request is held on its way in until ReleaseHeld; WaitHeld returns once it is.
    void HoldNext();
    void WaitHeld();
    void ReleaseHeld();

private:
    static HANDLE Open(const char* path);
    static BOOL Control(HANDLE handle, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                        DWORD* bytesReturned);

    static KsPropertyFake* s_current;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::set<std::string> m_paths;
    Script m_script;
    std::vector<Request> m_requests;
    bool m_holdNext = false;
    bool m_holding = false;
    bool m_release = false;
    KsTransport m_transport{&KsPropertyFake::Open, &KsPropertyFake::Control};
};

} // namespace LumenoTest
