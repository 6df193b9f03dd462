// What the request-sending fuzz targets share: a reader of the input, and a request in flight
// whose OVERLAPPED and buffers outlive the call that sent it.
#pragma once

#include "platform/base/Status.h"
#include "platform/win32/Files.h"

#include <vector>

// Reads the input front to back; past its end every read gives zeros.
class FuzzReader {
public:
    FuzzReader(const BYTE* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    BYTE Byte() { return at_ < size_ ? data_[at_++] : 0; }
    ULONG Word() { return Byte() | Byte() << 8; }
    std::vector<BYTE> Bytes(size_t count) {
        std::vector<BYTE> bytes(count);
        for (BYTE& b : bytes)
            b = Byte();
        return bytes;
    }

private:
    const BYTE* data_;
    size_t size_;
    size_t at_ = 0;
};

struct InFlight {
    OVERLAPPED overlapped{};
    std::vector<BYTE> request;
    std::vector<BYTE> data;

    bool Done() const {
        return __atomic_load_n(&overlapped.Internal, __ATOMIC_ACQUIRE) !=
               static_cast<ULONG_PTR>(STATUS_PENDING);
    }
};
