// Bitmap::FromStream over any bytes: a clear status, and for a decoded image every pixel
// readable; the stream's global block is freed with the stream, nothing else is left behind.
#include "fuzz/FuzzCheck.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/win32/GlobalStream.h"

#include <cstring>
#include <memory>

// Decodes the input through a stream over a global block and drops that stream before it queries
// the bitmap, so the status, size and pixel checks all run with the source gone.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    // GDI+ has to be started before a bitmap is made; the static initializer does it on the first
    // input only.
    static ULONG_PTR token = [] {
        Gdiplus::GdiplusStartupInput input;
        ULONG_PTR t = 0;
        FUZZ_CHECK(Gdiplus::GdiplusStartup(&t, &input, nullptr) == Gdiplus::Ok);
        return t;
    }();
    (void)token;
    // Counted after startup, so that only blocks of this input can make a difference.
    const size_t blocks = plat::LiveGlobalBlocks();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    FUZZ_CHECK(block != nullptr);
    if (size > 0) {
        void* bytes = GlobalLock(block);
        std::memcpy(bytes, data, size);
        GlobalUnlock(block);
    }
    IStream* stream = nullptr;
    // TRUE hands the block to the stream, whose last Release frees it; a GlobalFree here would
    // free it twice.
    FUZZ_CHECK(CreateStreamOnHGlobal(block, TRUE, &stream) == S_OK);
    std::unique_ptr<Gdiplus::Bitmap> bitmap(Gdiplus::Bitmap::FromStream(stream));
    // Zero means the bitmap, still alive, keeps no reference to the stream.
    FUZZ_CHECK(stream->Release() == 0);
    FUZZ_CHECK(plat::LiveGlobalBlocks() == blocks);
    const Gdiplus::Status status = bitmap->GetLastStatus();
    if (status != Gdiplus::Ok) {
        FUZZ_CHECK(status == Gdiplus::UnknownImageFormat || status == Gdiplus::InvalidParameter ||
                   status == Gdiplus::OutOfMemory);
        FUZZ_CHECK(bitmap->GetWidth() == 0 && bitmap->GetHeight() == 0);
        return 0;
    }
    const UINT width = bitmap->GetWidth(), height = bitmap->GetHeight();
    FUZZ_CHECK(width > 0 && height > 0);
    Gdiplus::BitmapData locked;
    // The null rectangle locks the whole image.
    FUZZ_CHECK(bitmap->LockBits(nullptr, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppARGB,
                                &locked) == Gdiplus::Ok);
    FUZZ_CHECK(locked.Width == width && locked.Height == height);
    FUZZ_CHECK(bitmap->UnlockBits(&locked) == Gdiplus::Ok);
    return 0;
}
