// Font families, fonts, string formats and regions.
#include "platform/gdiplus/Text.h"

#include "platform/base/Utf16.h"
#include "platform/gdiplus/FontRegistry.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/Internal.h"

#include <cmath>
#include <mutex>

namespace Gdiplus {

namespace {

// Resolves font families by name and builds fonts, string formats and regions on top of them. A
// family holds a pointer to a registry record, and its metrics are looked up through the face
// resolved for a style at each call. A font copies its family, so the family object passed in may
// go away afterwards. Constructors cannot return a status, so failures are kept in the object, and
// reading the last status resets it to Ok.
constexpr const WCHAR* kGenericSansSerif = u"DejaVu Sans";

// Null covers both a missing record and a style with no face; the metric getters turn it into 0.
const detail::FaceMetrics* MetricsOf(const detail::FontFamilyRecord* record, INT style) {
    if (!record)
        return nullptr;
    detail::ResolvedFace r = detail::Resolve(*record, style);
    return r.face ? &r.face->Metrics() : nullptr;
}

} // namespace

FontFamily::FontFamily() = default;

FontFamily::FontFamily(const WCHAR* name, const FontCollection* collection) {
    if (!detail::Started()) {
        lastStatus_ = GdiplusNotInitialized;
        return;
    }
    // A collection is refused before the name matters, so passing one gives NotImplemented even
    // when the name is null.
    if (!name || collection) {
        lastStatus_ = collection ? NotImplemented : InvalidParameter;
        return;
    }
    record_ = detail::FindFamily(plat::View(name));
    // A family whose regular face cannot be resolved counts as not found, and clearing the record
    // makes IsAvailable false.
    if (!record_ || !MetricsOf(record_, FontStyleRegular)) {
        record_ = nullptr;
        lastStatus_ = FontFamilyNotFound;
    }
}

FontFamily::FontFamily(const FontFamily& other)
    : record_(other.record_), lastStatus_(other.lastStatus_) {}

FontFamily& FontFamily::operator=(const FontFamily& other) {
    record_ = other.record_;
    lastStatus_ = other.lastStatus_;
    return *this;
}

// The lookup is repeated until it succeeds, so a call made before startup does not leave the
// family unavailable for good. The result is shared and belongs to this function; callers must not
// delete it.
const FontFamily* FontFamily::GenericSansSerif() {
    static std::mutex lock;
    static FontFamily family;
    std::lock_guard guard(lock);
    if (!family.IsAvailable())
        family = FontFamily(kGenericSansSerif);
    return &family;
}

Status FontFamily::SetStatus(Status status) const {
    // Ok is passed through without being stored, so a later success does not hide an earlier
    // failure.
    if (status != Ok)
        lastStatus_ = status;
    return status;
}

Status FontFamily::GetLastStatus() const {
    Status s = lastStatus_;
    lastStatus_ = Ok;
    return s;
}

Status FontFamily::GetFamilyName(WCHAR name[32], LANGID) const {
    if (!name)
        return SetStatus(InvalidParameter);
    // The constructor's failure is repeated if it is still stored; once it has been read and
    // reset, the answer falls back to FontFamilyNotFound.
    if (!record_)
        return SetStatus(lastStatus_ == Ok ? FontFamilyNotFound : lastStatus_);
    plat::Utf16Copy(name, 32, record_->name.c_str());
    return Ok;
}

BOOL FontFamily::IsStyleAvailable(INT style) const {
    // Only the bold and italic bits pick a slot, so underline (4) tests the same slot as regular
    // (0).
    return record_ && !record_->slots[style & 3].path.empty();
}

UINT16 FontFamily::GetEmHeight(INT style) const {
    const detail::FaceMetrics* m = MetricsOf(record_, style);
    return m ? m->em : 0;
}

UINT16 FontFamily::GetCellAscent(INT style) const {
    const detail::FaceMetrics* m = MetricsOf(record_, style);
    return m ? m->ascent : 0;
}

UINT16 FontFamily::GetCellDescent(INT style) const {
    const detail::FaceMetrics* m = MetricsOf(record_, style);
    return m ? m->descent : 0;
}

UINT16 FontFamily::GetLineSpacing(INT style) const {
    const detail::FaceMetrics* m = MetricsOf(record_, style);
    return m ? m->lineSpacing : 0;
}

Font::Font(const FontFamily* family, REAL emSize, INT style, Unit unit) {
    if (!family) {
        lastStatus_ = InvalidParameter;
        return;
    }
    Init(*family, emSize, style, unit);
}

Font::Font(const WCHAR* familyName, REAL emSize, INT style, Unit unit,
           const FontCollection* collection) {
    Init(FontFamily(familyName, collection), emSize, style, unit);
}

void Font::Init(const FontFamily& family, REAL emSize, INT style, Unit unit) {
    // Size, style and unit are stored before the checks, so the getters report them even for a
    // font that failed. The family is assigned last, which keeps a failed font unavailable.
    size_ = emSize;
    style_ = style;
    unit_ = unit;
    if (!detail::Started()) {
        lastStatus_ = GdiplusNotInitialized;
        return;
    }
    if (!family.IsAvailable()) {
        lastStatus_ = family.lastStatus_ == Ok ? FontFamilyNotFound : family.lastStatus_;
        return;
    }
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
    // Style bits above the low four, such as 16, are refused too.
    if (!(emSize > 0) || (unit != UnitPixel && unit != UnitPoint && unit != UnitWorld) ||
        (style & ~0xF) != 0) {
        lastStatus_ = InvalidParameter;
        return;
    }
    family_ = family;
}

Status Font::GetFamily(FontFamily* family) const {
    if (!family)
        return InvalidParameter;
    *family = family_;
    return family_.IsAvailable() ? Ok : FontFamilyNotFound;
}

REAL Font::PixelSize(REAL dpi) const {
    // 12 points at 96 DPI give 12 * 96 / 72 = 16 pixels; pixel and world sizes ignore the DPI.
    return unit_ == UnitPoint ? size_ * dpi / 72.0f : size_;
}

REAL Font::GetHeight(REAL dpi) const {
    const UINT16 em = family_.GetEmHeight(style_);
    // An unavailable family has an em of 0, which must not reach the division. Otherwise a 16
    // pixel font with em 2048 and line spacing 2384 is 18.625 pixels high.
    if (em == 0)
        return 0;
    return PixelSize(dpi) * family_.GetLineSpacing(style_) / em;
}

REAL Font::GetHeight(const Graphics* graphics) const {
    return GetHeight(graphics ? graphics->GetDpiY() : 96.0f);
}

Status Font::GetLastStatus() const {
    Status s = lastStatus_;
    lastStatus_ = Ok;
    return s;
}

StringFormat::StringFormat(INT formatFlags, LANGID) : flags_(formatFlags) {}

Status StringFormat::SetFormatFlags(INT flags) {
    flags_ = flags;
    return Ok;
}

Status StringFormat::SetTrimming(StringTrimming trimming) {
    if (trimming < StringTrimmingNone || trimming > StringTrimmingEllipsisPath) {
        lastStatus_ = InvalidParameter;
        return InvalidParameter;
    }
    trimming_ = trimming;
    return Ok;
}

Status StringFormat::SetMeasurableCharacterRanges(INT count, const CharacterRange* ranges) {
    // A count of 33 gives ValueOverflow and -1 gives InvalidParameter, both leaving the old ranges
    // in place. A count of 0 is valid with a null pointer and clears them.
    if (count < 0 || count > 32 || (count > 0 && !ranges)) {
        lastStatus_ = count > 32 ? ValueOverflow : InvalidParameter;
        return lastStatus_;
    }
    ranges_.assign(ranges, ranges + count);
    return Ok;
}

Status StringFormat::GetLastStatus() const {
    Status s = lastStatus_;
    lastStatus_ = Ok;
    return s;
}

Status Region::GetBounds(RectF* bounds, const Graphics*) const {
    if (!bounds)
        return InvalidParameter;
    *bounds = rect_;
    return Ok;
}

Status Region::GetBounds(Rect* bounds, const Graphics*) const {
    if (!bounds)
        return InvalidParameter;
    // Rounds outwards so the integer rectangle covers the real one: X 1.2 with width 2.5 ends at
    // 3.7, giving x0 = 1 and width 4 - 1 = 3.
    const INT x0 = static_cast<INT>(std::floor(rect_.X)),
              y0 = static_cast<INT>(std::floor(rect_.Y));
    *bounds = Rect(x0, y0, static_cast<INT>(std::ceil(rect_.GetRight())) - x0,
                   static_cast<INT>(std::ceil(rect_.GetBottom())) - y0);
    return Ok;
}

Status Region::GetLastStatus() const {
    Status s = lastStatus_;
    lastStatus_ = Ok;
    return s;
}

} // namespace Gdiplus
