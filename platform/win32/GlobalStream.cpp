// The read-only stream over a global memory block.
#include "platform/win32/GlobalStream.h"

#include "platform/win32/LastError.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace {

// Holds the block's handle rather than a copy of its bytes, and asks for the block's size afresh
// in Read, Stat and a seek from the end, so a change of size counts from the next call.
// CreateStreamOnHGlobal makes the object with one reference, which becomes the caller's.
class GlobalStream final : public IStream {
public:
    GlobalStream(HGLOBAL block, bool deleteOnRelease)
        : block_(block), deleteOnRelease_(deleteOnRelease) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream) {
            *object = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        // The result is kept in a local, since the object may be gone when it is returned.
        const ULONG left = --references_;
        if (left == 0) {
            if (deleteOnRelease_)
                GlobalFree(block_);
            delete this;
        }
        return left;
    }

    HRESULT Read(void* buffer, ULONG bytes, ULONG* read) override {
        if (read)
            *read = 0;
        if (!buffer && bytes > 0)
            return STG_E_INVALIDPOINTER;
        const ULONGLONG size = GlobalSize(block_);
        // At or past the end the read succeeds with a count of 0. Returning here also keeps size -
        // position_ from wrapping below.
        if (position_ >= size || bytes == 0)
            return S_OK;
        // With 10 bytes in the block, position 8 and 5 bytes asked for, this is min(5, 2) = 2.
        const ULONG n = static_cast<ULONG>(std::min<ULONGLONG>(bytes, size - position_));
        const BYTE* data = static_cast<const BYTE*>(GlobalLock(block_));
        if (!data)
            return E_OUTOFMEMORY;
        std::memcpy(buffer, data + position_, n);
        GlobalUnlock(block_);
        position_ += n;
        if (read)
            *read = n;
        return S_OK;
    }
    HRESULT Write(const void*, ULONG, ULONG* written) override {
        if (written)
            *written = 0;
        return E_NOTIMPL;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
        LONGLONG base;
        switch (origin) {
        case STREAM_SEEK_SET:
            base = 0;
            break;
        case STREAM_SEEK_CUR:
            base = static_cast<LONGLONG>(position_);
            break;
        case STREAM_SEEK_END:
            base = static_cast<LONGLONG>(GlobalSize(block_));
            break;
        default:
            return STG_E_INVALIDFUNCTION;
        }
        LONGLONG target;
        // A position of 10 and a move of -12 give -2, which is refused; so is a sum beyond 64
        // bits. Either way position_ keeps its value.
        if (__builtin_add_overflow(base, move.QuadPart, &target) || target < 0)
            return STG_E_INVALIDFUNCTION;
        position_ = static_cast<ULONGLONG>(target);
        if (newPosition)
            newPosition->QuadPart = position_;
        return S_OK;
    }
    HRESULT Stat(STATSTG* stat, DWORD flags) override {
        if (!stat)
            return STG_E_INVALIDPOINTER;
        if (flags != STATFLAG_DEFAULT && flags != STATFLAG_NONAME)
            return STG_E_INVALIDFLAG;
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = GlobalSize(block_);
        stat->grfMode = STGM_READWRITE;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT Clone(IStream** stream) override {
        if (stream)
            *stream = nullptr;
        return E_NOTIMPL;
    }

private:
    ~GlobalStream() = default;

    std::atomic<ULONG> references_{1};
    HGLOBAL block_;
    bool deleteOnRelease_;
    // Never above the largest LONGLONG, since Seek stores only non-negative signed targets and
    // Read stops at the block's size; the casts in Seek rely on it.
    ULONGLONG position_ = 0;
};

} // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL deleteOnRelease, LPSTREAM* stream) {
    if (!stream)
        return E_INVALIDARG;
    *stream = nullptr;
    bool own = false;
    if (!block) {
        block = GlobalAlloc(GMEM_MOVEABLE, 0);
        if (!block)
            return E_OUTOFMEMORY;
        own = true;
    } else {
        // A size of 0 can mean an empty block or a bad handle, and only the last error tells them
        // apart. It is cleared first so that an older ERROR_INVALID_HANDLE is not taken for this
        // call's, and the caller's value is put back once the block is accepted.
        const DWORD saved = GetLastError();
        SetLastError(ERROR_SUCCESS);
        if (GlobalSize(block) == 0 && GetLastError() == ERROR_INVALID_HANDLE)
            return E_INVALIDARG;
        SetLastError(saved);
    }
    auto* made = new (std::nothrow) GlobalStream(block, deleteOnRelease || own);
    if (!made) {
        // A block passed in stays the caller's when creation fails; only one allocated here is
        // freed.
        if (own)
            GlobalFree(block);
        return E_OUTOFMEMORY;
    }
    *stream = made;
    return S_OK;
}
