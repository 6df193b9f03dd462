// IPixelBuffer<T> and LPixelBuffer<T>: a counted rectangular array of pixels of type T, rows of
// stride bytes in one byte buffer.
#pragma once

#include "VXFramework/Utilities/Storage/LBuffer.h"

namespace VX {

template <class T>
class IPixelBuffer {
public:
    virtual ULONG GetWidth() const = 0;
    virtual ULONG GetHeight() const = 0;
    // Bytes from one row to the next.
    virtual ULONG GetStride() const = 0;
    virtual const T* GetPixelAddress(ULONG x, ULONG y) const = 0;
    // Pixel (x, y), or null when the whole pixel does not lie inside the buffer.
    virtual T* GetPixelAddress(ULONG x, ULONG y) = 0;

protected:
    ~IPixelBuffer() = default;
};

template <class T>
class LPixelBuffer : public IPixelBuffer<T>, public virtual LRefCountedObject {
public:
    // With initialPixels, copies height·stride bytes of them (the stride as given); without, a
    // stride of 0 pads rows to 16 bytes and the pixels start as zeros.
    LPixelBuffer(ULONG width, ULONG height, ULONG stride, const void* initialPixels = nullptr)
        : m_width(width), m_height(height), m_stride(stride) {
        if (!initialPixels && m_stride == 0)
            m_stride =
                static_cast<ULONG>((static_cast<ULONGLONG>(width) * sizeof(T) + 15) & ~15ull);
        m_pixels = LByteBuffer::Create(Bytes(m_height), 0, initialPixels == nullptr);
        if (initialPixels && m_pixels->GetSize())
            std::memcpy(m_pixels->GetData(), initialPixels, m_pixels->GetSize());
    }

    ULONG GetWidth() const override { return m_width; }
    ULONG GetHeight() const override { return m_height; }
    ULONG GetStride() const override { return m_stride; }

    const T* GetPixelAddress(ULONG x, ULONG y) const override {
        return const_cast<LPixelBuffer*>(this)->GetPixelAddress(x, y);
    }
    T* GetPixelAddress(ULONG x, ULONG y) override {
        ULONGLONG offset =
            static_cast<ULONGLONG>(m_stride) * y + static_cast<ULONGLONG>(x) * sizeof(T);
        if (offset + sizeof(T) > m_pixels->GetSize())
            return nullptr;
        return reinterpret_cast<T*>(static_cast<BYTE*>(m_pixels->GetData()) + offset);
    }

    // Sets the number of rows, zeroing added rows; E_FAIL when rows are asked for and the buffer
    // has no data.
    HRESULT SetHeight(ULONG rows) {
        if (static_cast<ULONGLONG>(m_stride) * rows > MAXULONG)
            return E_FAIL;
        m_pixels->SetSize(m_stride * rows);
        if (rows > m_height)
            m_pixels->Fill(0, m_stride * m_height, -1);
        m_height = rows;
        return rows != 0 && !m_pixels->GetData() ? E_FAIL : S_OK;
    }

    const RCPtr<LIBuffer>& GetPixels() const { return m_pixels; }

private:
    ULONG Bytes(ULONG rows) const {
        ULONGLONG bytes = static_cast<ULONGLONG>(m_stride) * rows;
        if (bytes > MAXULONG)
            ThrowException<std::bad_alloc>({});
        return static_cast<ULONG>(bytes);
    }

    ULONG m_width;
    ULONG m_height;
    ULONG m_stride;
    RCPtr<LIBuffer> m_pixels;
};

} // namespace VX
