/*
 * Checks the numeric rules of points and rectangles (conversion, snapping, intersection, union)
 * and the lifetime and text of the counted holders, wrappers and pairs. Rectangles are written as
 * x, y, width and height, so the last two numbers in the tables are sizes, not edges. Most
 * geometry tests run a table of inputs and expected results, with limits, NaN and negative sizes
 * among them. The holder tests watch sharing, copying and release order through a second pointer,
 * a copied value or a log.
 */
#include "VXFramework/ObjectBase/Holder.h"
#include "VXFramework/ObjectBase/Pair.h"
#include "VXFramework/ObjectBase/Wrapper.h"
#include "VXFramework/Utilities/Geometry/PointT.h"
#include "VXFramework/Utilities/Geometry/RectT.h"
#include "VXFramework/Utilities/Storage/HashedList.h"
#include "VXFramework/Utilities/Storage/ParamPair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace VX {
namespace {

using WString = StringT<WCHAR, char>;

// LONG has 32 bits here, so the limits are -2147483648 and 2147483647.
constexpr LONG kMin = std::numeric_limits<LONG>::min();
constexpr LONG kMax = std::numeric_limits<LONG>::max();
// NaN is unequal even to itself, so it appears only among the inputs, never as an expected value.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string Narrow(const WString& s) {
    return std::string(StringT<char, WCHAR>(s).c_str());
}

// Halves move away from zero: 2.5 gives 3, -2.5 gives -3 and -0.5 gives -1. Values outside the
// range stop at the nearer limit, as 3e9 does at kMax, and NaN becomes kMin.
TEST(GeometryHolderTest, DoublesBecomeLongsRoundedHalfAwayAndSaturated) {
    struct Case {
        RectT<double> in;
        RectT<LONG> out;
    } cases[] = {
        {{2.5, -2.5, 0.49, -0.5}, {3, -3, 0, -1}},
        {{3e9, -3e9, kNaN, -0.4}, {kMax, kMin, kMin, 0}},
        {{2147483647.4, 2147483646.6, -2147483648.4, -2147483647.6}, {kMax, kMax, kMin, kMin}},
        {{1e300, -1e300, std::numeric_limits<double>::infinity(), 0}, {kMax, kMin, kMax, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.in.ToLong(), c.out);
        PointT<double> point{c.in.x, c.in.y};
        // The implicit conversion must round exactly as ToLong does.
        PointT<LONG> converted = point;
        EXPECT_EQ(point.ToLong(), (PointT<LONG>{c.out.x, c.out.y}));
        EXPECT_EQ(converted, point.ToLong());
    }
    EXPECT_EQ((RectT<float>{1.5f, -1.5f, 3e9f, 0.25f}.ToLong()), (RectT<LONG>{2, -2, kMax, 0}));
}

TEST(GeometryHolderTest, IntegersBecomeClampedFloatsAndDoubles) {
    // Conversion to float clamps at 8388608, which is 2^23, on both sides. A float could hold
    // 8388609 exactly, so the expected 8388608 comes from the clamp and not from rounding.
    EXPECT_EQ((RectT<LONG>{8388608, 8388609, -8388608, -8388609}.ToFloatRect()),
              (RectT<float>{8388608.f, 8388608.f, -8388608.f, -8388608.f}));
    EXPECT_EQ((RectT<LONG>{kMax, kMin, 7, -7}.ToFloatRect()),
              (RectT<float>{8388608.f, -8388608.f, 7.f, -7.f}));
    EXPECT_EQ((PointT<double>{1e10, -8388608.5}.ToFloat()), (PointT<float>{8388608.f, -8388608.f}));
    PointT<float> small = PointT<double>{0.5, 8388608.0};
    EXPECT_EQ(small, (PointT<float>{0.5f, 8388608.f}));

    // A double holds each 32-bit integer exactly, so this direction needs no clamp.
    EXPECT_EQ((RectT<LONG>{kMax, kMin, 1, -1}.ToDouble()),
              (RectT<double>{2147483647.0, -2147483648.0, 1.0, -1.0}));
    EXPECT_EQ((PointT<LONG>{kMin, 3}.ToDouble()), (PointT<double>{-2147483648.0, 3.0}));
}

// Positions go down to a whole number, -0.5 to -1, but the double just below 3 counts as 3 while
// 2.999999999 becomes 2. A negative size is turned over first: x 1.0 with width -0.5 covers 0.5 to
// 1.0 and snaps to x 0, width 1. A huge position stops at 2^63.
TEST(GeometryHolderTest, SnapToPixels) {
    struct Case {
        RectT<double> in;
        RectT<double> out;
    } cases[] = {
        {{0.5, 0.5, 2.0, 2.0}, {0, 0, 2, 2}},
        {{1.0, 1.0, -0.5, 0.2}, {0, 1, 1, 0}},
        {{2.9999999999999996, 0, 1, 1}, {3, 0, 1, 1}},
        {{2.999999999, 0.1, 1, 1}, {2, 0, 1, 1}},
        {{-0.5, -1.0, 0.25, 0}, {-1, -1, 0, 0}},
        {{-2.5, 0, 0.5, 0}, {-3, 0, 1, 0}},
        {{1e300, kNaN, 0, 0}, {9223372036854775808.0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // SnapToPixels changes the rectangle in place, so a copy keeps the input for the failure
        // message.
        RectT<double> r = c.in;
        r.SnapToPixels();
        EXPECT_EQ(r, c.out) << c.in.x << "," << c.in.y << "," << c.in.width << "," << c.in.height;
    }
}

// The result runs from the larger left edge to the smaller right edge. For the disjoint pair that
// is 10 to 5, so the width is -5 and stays negative. Near the limit the right edges are kMax + 90
// and kMax + 95, beyond a LONG, yet the width must be 95. In the last case kMin - kMax does not
// fit and is clamped to kMin.
TEST(GeometryHolderTest, IntersectRect) {
    struct Case {
        const char* name;
        RectT<LONG> a;
        RectT<LONG> b;
        RectT<LONG> out;
        bool nonEmpty;
    } cases[] = {
        {"touching", {0, 0, 10, 10}, {10, 0, 5, 5}, {10, 0, 0, 5}, false},
        {"overlapping", {0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, true},
        {"disjoint", {0, 0, 5, 5}, {10, 10, 5, 5}, {10, 10, -5, -5}, false},
        {"one pixel", {0, 0, 1, 1}, {0, 0, 5, 5}, {0, 0, 1, 1}, true},
        {"near the limit",
         {kMax - 10, 0, 100, 10},
         {kMax - 5, 0, 100, 10},
         {kMax - 5, 0, 95, 10},
         true},
        {"beyond the limit", {0, 0, kMin, 1}, {kMax, 0, 1, 1}, {kMax, 0, kMin, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fill value shows up in any field left unwritten. The result is expected in full even
        // when the function returns false.
        RectT<LONG> out{99, 99, 99, 99};
        EXPECT_EQ(IntersectRect(out, c.a, c.b), c.nonEmpty);
        EXPECT_EQ(out, c.out);
        RectT<LONG> a = c.a; // the result written over an input
        EXPECT_EQ(IntersectRect(a, a, c.b), c.nonEmpty);
        EXPECT_EQ(a, c.out);
    }

    RectT<double> out;
    EXPECT_TRUE(IntersectRect(out, {0, 0, 1, 1}, {0.5, 0.25, 1, 1}));
    EXPECT_EQ(out, (RectT<double>{0.5, 0.25, 0.5, 0.75}));
    // A width of 1e-17 is kept in the result but counts as empty, so the test is not simply
    // whether the size is above zero.
    EXPECT_FALSE(IntersectRect(out, {0, 0, 1e-17, 1}, {0, 0, 1, 1}));
    EXPECT_EQ(out.width, 1e-17);
    RectT<double> b{2, 2, 1, 1};
    // Here the result overwrites the second input, where the loop above overwrote the first.
    EXPECT_FALSE(IntersectRect(b, {0, 0, 1, 1}, b));
    EXPECT_EQ(b, (RectT<double>{2, 2, -1, -1}));
}

// The result spans both rectangles, and an empty one still takes part with its position: {0, 0, 0,
// 0} and {3, 4, 2, 2} give {0, 0, 5, 6}. It counts as non-empty only if both sizes are large
// enough, so a line of width 10 and height 0 returns false, as does a height of 1e-7, below 2^-23.
TEST(GeometryHolderTest, UnionRect) {
    struct Case {
        const char* name;
        RectT<float> a;
        RectT<float> b;
        RectT<float> out;
        bool nonEmpty;
    } cases[] = {
        {"disjoint", {0, 0, 2, 2}, {5, 6, 1, 1}, {0, 0, 6, 7}, true},
        {"the empty origin counts", {0, 0, 0, 0}, {3, 4, 2, 2}, {0, 0, 5, 6}, true},
        {"negative position", {-4, -2, 2, 1}, {0, 0, 0, 0}, {-4, -2, 4, 2}, true},
        {"both empty", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, false},
        {"a line", {0, 0, 10, 0}, {2, 0, 3, 0}, {0, 0, 10, 0}, false},
        {"below 2^-23", {0, 0, 1, 1e-7f}, {0, 0, 1, 0}, {0, 0, 1, 1e-7f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RectT<float> out{9, 9, 9, 9};
        EXPECT_EQ(UnionRect(out, c.a, c.b), c.nonEmpty);
        EXPECT_EQ(out, c.out);
        RectT<float> b = c.b;
        EXPECT_EQ(UnionRect(b, c.a, b), c.nonEmpty);
        EXPECT_EQ(b, c.out);
    }
}

TEST(GeometryHolderTest, HoldersStartAtZeroAndShareTheirValue) {
    RCPtr<LHolder<double>> rate = LHolder<double>::Create();
    EXPECT_EQ(rate->GetValue(), 0.0);
    // This copies the counted pointer, not the holder, so both names reach the same value.
    RCPtr<LHolder<double>> other = rate;
    rate->SetValue(44100.0);
    EXPECT_EQ(other->GetValue(), 44100.0);
    other->GetValue() = 48000.0; // in place, through the cell
    EXPECT_EQ(rate->GetValue(), 48000.0);

    EXPECT_FALSE(LHolder<bool>::Create()->GetValue());
    EXPECT_EQ(LHolder<LONG>::Create()->GetValue(), 0);
    EXPECT_EQ(LHolder<unsigned int>::Create()->GetValue(), 0u);
    enum class State : std::int32_t { Zero, One };
    EXPECT_EQ(LHolder<State>::Create()->GetValue(), State::Zero);
}

TEST(GeometryHolderTest, AWrapperHoldsADeepCopy) {
    Variant one;
    one.SetInt(1);
    Variant source;
    source.SetElements(&one, 1);
    RCPtr<LWrapper<ParamValues>> wrapped = LWrapper<ParamValues>::Create(source);
    // Taken while the source still has one element, as the reference for the comparison after the
    // source has changed.
    Variant copy(*wrapped);
    Variant two[] = {one, one};
    source.SetElements(two, 2);
    EXPECT_EQ(wrapped->GetElementCount(), 1u);
    EXPECT_TRUE(*wrapped == copy);
    // Different element pointers show that the wrapper has storage of its own.
    EXPECT_NE(wrapped->m_data.pointer, source.m_data.pointer);
}

// A counted object that logs its destruction.
class Logged : public virtual LRefCountedObject {
public:
    // The log is held by reference and the name as a bare pointer, so both must outlive the
    // object. The test declares its log outside the block that destroys the pair.
    Logged(const char* name, std::vector<std::string>& log) : m_name(name), m_log(log) {}
    ~Logged() override { m_log.push_back(m_name); }
    StringT<WCHAR, char> ToString() const override { return StringT<WCHAR, char>(m_name); }

private:
    const char* m_name;
    std::vector<std::string>& m_log;
};

// Cuts off the fraction, so 1.9 gives 1. It serves as a template argument of the hashed list
// below.
LONG KeyOf(const double& value) {
    return static_cast<LONG>(value);
}

TEST(GeometryHolderTest, PairsTellTheirKeyAndReleaseTheValueFirst) {
    std::vector<std::string> log;
    using FontPair = LPair<ConstRCPtr<Logged>, RCPtr<Logged>>;
    {
        RCPtr<FontPair> pair = FontPair::Create(ConstRCPtr<Logged>(new Logged("key", log)),
                                                RCPtr<Logged>(new Logged("value", log)));
        EXPECT_EQ(Narrow(pair->ToString()), "key");
        // A null key gives empty text instead of being followed.
        EXPECT_EQ(Narrow(FontPair::Create(nullptr, nullptr)->ToString()), "");
    }
    // The log is read after the block, when the pair has let go of both objects: the value goes
    // first, then the key.
    EXPECT_EQ(log, (std::vector<std::string>{"value", "key"}));

    Variant value;
    value.SetDouble(1.0);
    using ParamPair = LPair<ParamDescriptor, Variant, ParamDescriptorToString>;
    // The number is printed as unsigned 32-bit: -8 becomes 4294967296 - 8 = 4294967288.
    EXPECT_EQ(Narrow(ParamPair::Create(ParamDescriptor{-8, Variant()}, value)->ToString()),
              "4294967288");
    EXPECT_EQ(Narrow(ParamPair::Create(ParamDescriptor{42, Variant()}, value)->ToString()), "42");

    // Hashed-list pairs tell the name of their key type, whatever the key.
    using GlyphPair = HashedList<double, LONG, &KeyOf, 8, &GetBits<8, 0, LONG>>::Pair;
    // The text names the type behind LONG, so zero, negative and large keys all give "int".
    for (LONG key : {0, -77, 0x1010})
        EXPECT_EQ(Narrow(GlyphPair::Create(key, 1.0)->ToString()), "int");
}

} // namespace
} // namespace VX
