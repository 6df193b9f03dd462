// The skin reader on arbitrary bytes: the first byte picks the language the FontLocale
// elements match (7 or 9) and, by bit 1, whether looks wrap their text; the rest is the document,
// parsed in skin mode on a fresh factory. Every look read is then made and laid out at a few
// sizes, down to the extremes of the 32-bit range, as controls of any size lay their looks out.
// Checked beyond the sanitizers: the parse gives 0 or E_FAIL, the factory's descriptors and
// lookups stay whole (FuzzControlFactory.h), and a laid-out look's client rectangle lies inside
// the look (of a look of no negative size). Skins whose parts would need images of more than a
// million pixels are read but not laid out (the images are made with the looks, and would only
// measure the allocator).
#include "VXFramework/ControlBase/Look.h"
#include "fuzz/FuzzControlFactory.h"
#include "platform/gdiplus/Gdiplus.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <stdexcept>

using namespace VX;

namespace {

constexpr LONGLONG kLargestPartImage = 1 << 20; // pixels

bool PartsAreSmall(const LControlFactory& factory) {
    for (const auto& [name, part] : factory.GetParts())
        if (static_cast<LONGLONG>(part->size.width) * part->size.height > kLargestPartImage)
            return false;
    return true;
}

void LayOutLooks(const LControlFactory& factory, bool wrap) {
    constexpr LONG kMax = 2147483647;
    const PointT<LONG> sizes[] = {{100, 20}, {1, 1}, {-3, -7}, {kMax, kMax}, {-kMax - 1, 5}};
    for (const auto& [name, descriptor] : factory.GetLooks()) {
        RCPtr<LLook> look;
        try {
            // Parts made with the look may throw the colorizer's documented errors.
            look = LLook::CreateFromDescriptor(descriptor, wrap);
        } catch (const std::exception&) {
            continue;
        }
        for (const PointT<LONG>& size : sizes) {
            // The non-client parts are made at the first layout: they may throw the same errors
            // (a gradient fill, a colour part without a size).
            try {
                FUZZ_CHECK(look->SetSize(size));
            } catch (const std::domain_error&) {
                break;
            } catch (const std::runtime_error&) {
                break;
            }
            const RectT<LONG>& client = look->GetClientRect();
            FUZZ_CHECK(client.x >= 0 && client.y >= 0);
            if (size.x >= 0)
                FUZZ_CHECK(client.width >= 0 &&
                           static_cast<LONGLONG>(client.x) + client.width <= size.x);
            if (size.y >= 0)
                FUZZ_CHECK(client.height >= 0 &&
                           static_cast<LONGLONG>(client.y) + client.height <= size.y);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool gdiplus = [] {
        ULONG_PTR token = 0;
        Gdiplus::GdiplusStartupInput input;
        return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
    }();
    FUZZ_CHECK(gdiplus);
    if (size < 2)
        return 0;
    RCPtr<LControlFactory> factory = LControlFactory::Create(u"Fuzz");
    factory->SetResourceFolder(u"::");
    factory->PrepareStringTableParse((data[0] & 1) ? 7 : 9);
    factory->PrepareSkinParse();
    HRESULT result = factory->ParseXML(data + 1, ULONG(size - 1));
    FUZZ_CHECK(result == 0 || result == E_FAIL);
    fuzz::CheckFactory(*factory);
    if (PartsAreSmall(*factory))
        LayOutLooks(*factory, (data[0] & 2) != 0);
    return 0;
}
