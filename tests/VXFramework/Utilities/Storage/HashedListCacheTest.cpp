#include "VXFramework/Utilities/Storage/HashedList.h"
#include "VXFramework/Utilities/Storage/PurgableObjectCache.h"
#include "VXFramework/Utilities/Storage/RCPtrMap.h"

#include "tests/VXFramework/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <initializer_list>
#include <new>
#include <vector>

namespace VX {
namespace {

// A glyph-like record keyed by its code.
struct Glyph {
    LONG code;
    int width;
    static LONG GetUniqueID(const Glyph& glyph) { return glyph.code; }
};
using GlyphList = HashedList<Glyph, LONG, &Glyph::GetUniqueID, 8, &GetBits<8, 0, LONG>>;

// Handles as the renderers file them: buckets from bits 4 to 11.
using HandleList = HashedList<int, int, &GetSelf<int>, 8, &GetBits<8, 4, int>>;

TEST(HashedListCacheTest, AddingAKeyTwiceReplacesItsElement) {
    GlyphList list;
    EXPECT_TRUE(list.Add({65, 7}));
    EXPECT_FALSE(list.Add({65, 9}));
    EXPECT_EQ(list.GetCount(), 1);
    Glyph missing{0, 0};
    EXPECT_EQ(list.Find(65, &missing)->width, 9);
    EXPECT_EQ(list.Find(66, &missing), &missing);
    EXPECT_EQ(list.Find(66), nullptr);

    // Negative codes have buckets too.
    EXPECT_TRUE(list.Add({-1, 3}));
    EXPECT_EQ(list.GetBucket(0xFF).GetCount(), 1u);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.Find(65), nullptr);
}

TEST(HashedListCacheTest, KeysOfOneBucketAreFoundAndRemovedApart) {
    HandleList list;
    for (int key : {0x10, 0x1010, 0x20})
        EXPECT_TRUE(list.Add(key));
    EXPECT_EQ(list.GetBucket(1).GetCount(), 2u);
    EXPECT_EQ(list.GetBucket(2).GetCount(), 1u);
    EXPECT_EQ(*list.Find(0x10), 0x10);
    EXPECT_EQ(*list.Find(0x1010), 0x1010);
    EXPECT_EQ(list.Find(0x2010), nullptr);

    EXPECT_TRUE(list.Remove(0x10));
    EXPECT_FALSE(list.Remove(0x10));
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.Find(0x10), nullptr);
    EXPECT_EQ(*list.Find(0x1010), 0x1010);
}

class MapKey : public virtual LRefCountedObject {
public:
    // Keys live in storage of the test's own; deleting one only ends it.
    static void operator delete(void*) {}
};

class MapValue : public virtual LRefCountedObject {};

TEST(HashedListCacheTest, MapKeysAreObjectIdentities) {
    alignas(MapKey) unsigned char storage[2][sizeof(MapKey)];
    ConstRCPtr<MapKey> a(new (storage[0]) MapKey);
    ConstRCPtr<MapKey> b(new (storage[1]) MapKey); // equal to a in all but its address
    RCPtrMap<MapKey, MapValue> map;
    RCPtr<MapValue> first(new MapValue);
    RCPtr<MapValue> second(new MapValue);
    EXPECT_TRUE(map.Set(a, first));
    EXPECT_TRUE(map.Set(b, second));
    EXPECT_FALSE(map.Set(a, second));
    EXPECT_EQ(map.GetCount(), 2);
    EXPECT_EQ(map.Lookup(a), second);
    EXPECT_EQ(map.FindEntry(a)->GetKey(), a);
    EXPECT_EQ(map.Lookup(ConstRCPtr<MapKey>()), nullptr);
    EXPECT_TRUE(map.RemoveEntry(a));
    EXPECT_FALSE(map.RemoveEntry(a));
    EXPECT_EQ(map.Lookup(a), nullptr);
    EXPECT_EQ(map.FindEntry(a), nullptr);
    EXPECT_EQ(map.Lookup(b), second);
    EXPECT_EQ(first->GetReferenceCount(), 1); // the replaced value was released
    map.Clear();
    EXPECT_EQ(b->GetReferenceCount(), 1);
}

// Two keys 4 GiB apart have the same low 32 address bits and so the same bucket: the full
// address tells them apart.
TEST(HashedListCacheTest, MapKeysFourGibibytesApartAreDistinct) {
    constexpr std::size_t kApart = std::size_t{1} << 32;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* region =
        mmap(nullptr, kApart + page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(region, MAP_FAILED);
    auto* low = static_cast<char*>(region);
    char* high = low + kApart;
    ASSERT_EQ(mprotect(low, page, PROT_READ | PROT_WRITE), 0);
    ASSERT_EQ(mprotect(high, page, PROT_READ | PROT_WRITE), 0);
    {
        ConstRCPtr<MapKey> lowKey(new (low) MapKey);
        ConstRCPtr<MapKey> highKey(new (high) MapKey);
        RCPtrMap<MapKey, MapValue> map;
        RCPtr<MapValue> lowValue(new MapValue);
        RCPtr<MapValue> highValue(new MapValue);
        EXPECT_EQ(GetFirstRCPtr(highKey) - GetFirstRCPtr(lowKey), kApart);
        EXPECT_TRUE(map.Set(lowKey, lowValue));
        EXPECT_TRUE(map.Set(highKey, highValue));
        EXPECT_EQ(map.GetCount(), 2);
        EXPECT_EQ(map.GetBucket((GetFirstRCPtr(lowKey) >> 4) & 0xFF).GetCount(), 2u);
        EXPECT_EQ(map.Lookup(lowKey), lowValue);
        EXPECT_EQ(map.Lookup(highKey), highValue);
        EXPECT_TRUE(map.RemoveEntry(lowKey));
        EXPECT_EQ(map.Lookup(highKey), highValue);
    }
    munmap(region, kApart + page);
}

class Cached : public virtual LRefCountedObject {
public:
    explicit Cached(int id) : id(id) {}
    int id;
};

// A cache whose entries and clock the tests can read and set.
template <class Base>
class Inspected : public Base {
public:
    using Base::Base;
    using Base::m_clock;
    typename Base::Entry& EntryAt(int index) {
        return this->m_entries[static_cast<std::size_t>(index)];
    }
    // The index of the handle's entry, -1 when none.
    int IndexOf(int handle) {
        for (int i = 0; i < this->GetCapacity(); ++i)
            if (EntryAt(i).m_handle == handle && this->FindEntry(handle) == &EntryAt(i))
                return i;
        return -1;
    }
    // Looks the handle up and, on a miss, fills the slot as a caller does.
    void Use(int handle) {
        RCPtr<Cached>& object = this->GetByHandle(handle, false);
        if (!object)
            object = RCPtr<Cached>(new Cached(handle));
    }
};

using HandleCache = Inspected<PurgableObjectCache<Cached, int, int, &GetSelf<int>>>;

TEST(HashedListCacheTest, AFullCacheEvictsTheLeastRecentlyUsed) {
    struct Case {
        std::vector<int> lookups;
        int evicted;
    } cases[] = {
        {{0x10, 0x20, 0x10, 0x30}, 0x20},
        {{0x10, 0x20, 0x20, 0x30}, 0x10},
        {{0x10, 0x20, 0x30}, 0x10},
    };
    for (const Case& c : cases) {
        HandleCache cache(2);
        for (int handle : c.lookups)
            cache.Use(handle);
        EXPECT_EQ(cache.IndexOf(c.evicted), -1);
        EXPECT_NE(cache.IndexOf(c.lookups.back()), -1);
        EXPECT_EQ(cache.EntryAt(cache.IndexOf(c.lookups.back())).m_object->id, c.lookups.back());
    }
}

TEST(HashedListCacheTest, EqualAgesGoToTheEntryUsedLess) {
    HandleCache cache(3);
    for (int handle : {0x10, 0x20, 0x30})
        cache.Use(handle);
    // Equal stamps, as after a wrap of the clock; the fewer uses lose.
    cache.EntryAt(0).m_stamp = cache.EntryAt(1).m_stamp = cache.EntryAt(2).m_stamp = 1;
    cache.EntryAt(0).m_useCount = 5;
    cache.EntryAt(1).m_useCount = 2;
    cache.EntryAt(2).m_useCount = 2;
    cache.Use(0x40);
    EXPECT_EQ(cache.IndexOf(0x40), 1);
    EXPECT_EQ(cache.IndexOf(0x20), -1);
}

TEST(HashedListCacheTest, PurgedEntriesAreReusedFirst) {
    HandleCache cache(3);
    for (int handle : {0x10, 0x20, 0x30, 0x10, 0x20, 0x30})
        cache.Use(handle);
    EXPECT_EQ(cache.Purge(0x30), 0);            // the most recently used
    EXPECT_EQ(cache.EntryAt(2).m_handle, 0x30); // keeps its handle, empty
    EXPECT_TRUE(cache.EntryAt(2).IsEmpty());
    EXPECT_EQ(cache.Purge(0x99), 1);
    cache.Use(0x40);
    EXPECT_EQ(cache.IndexOf(0x40), 2);
    EXPECT_NE(cache.IndexOf(0x10), -1);
    EXPECT_NE(cache.IndexOf(0x20), -1);

    // A discarded entry comes back empty and is filled again.
    RCPtr<Cached>& slot = cache.GetByHandle(0x10, true);
    EXPECT_FALSE(slot);
    EXPECT_EQ(cache.EntryAt(0).m_useCount, 1u);
}

TEST(HashedListCacheTest, UseCountsSaturateAndTheClockStamps) {
    HandleCache cache(2);
    cache.Use(0x10);
    cache.EntryAt(0).m_useCount = 0xFFFFFFFF;
    cache.Use(0x10);
    EXPECT_EQ(cache.EntryAt(0).m_useCount, 0xFFFFFFFFu);
    EXPECT_EQ(cache.GetUseClock(), 2u);
    EXPECT_EQ(cache.EntryAt(0).m_stamp, 2u);
}

TEST(HashedListCacheTest, PurgeOlderThanCountsAcrossAClockWrap) {
    HandleCache cache(4);
    EXPECT_EQ(cache.GetPurgeMark(), 0u);
    cache.m_clock = 0xFFFFFFF0;
    cache.Use(0x10); // stamp 0xFFFFFFF1
    cache.Use(0x20); // stamp 0xFFFFFFF2
    cache.SetPurgeMark(cache.GetUseClock());
    EXPECT_EQ(cache.GetPurgeMark(), 0xFFFFFFF2u);
    for (int i = 0; i < 20; ++i)
        cache.Use(0x30); // the clock wraps
    cache.Use(0x20);
    EXPECT_EQ(cache.EntryAt(1).m_stamp, 7u);
    // Only 0x10 was last used before the mark; the unused entry's stamp 0 lies after it.
    EXPECT_EQ(cache.PurgeOlderThan(cache.GetPurgeMark()), 1);
    EXPECT_TRUE(cache.EntryAt(0).IsEmpty());
    EXPECT_EQ(cache.EntryAt(0).m_handle, 0x10);
    EXPECT_FALSE(cache.EntryAt(1).IsEmpty());
    EXPECT_FALSE(cache.EntryAt(2).IsEmpty());
    // A mark ahead of every stamp empties every entry, the unused one too.
    EXPECT_EQ(cache.PurgeOlderThan(cache.GetUseClock() + 1), 4);
}

TEST(HashedListCacheTest, ACacheNeedsRoomForOneEntry) {
    EXPECT_NE(test::MessageOf([] { HandleCache cache(0); }).find("Invalid Argument"),
              std::string::npos);
}

// A bitmap whose native bitmap belongs to the nearest ancestor that has one.
class FakeBitmap : public virtual LRefCountedObject {
public:
    FakeBitmap(void* native, const ConstRCPtr<FakeBitmap>& parent)
        : m_native(native), m_parent(parent) {}
    void* GetGdiplusBitmap() const {
        for (const FakeBitmap* b = this; b; b = b->m_parent.Get())
            if (b->m_native)
                return b->m_native;
        return nullptr;
    }

private:
    void* m_native;
    ConstRCPtr<FakeBitmap> m_parent;
};

// A cached-bitmap key: the bitmap and two ints; hashed by its native bitmap's address.
struct Descriptor {
    ConstRCPtr<FakeBitmap> bitmap;
    int width;
    int height;

    bool operator==(const Descriptor& other) const {
        return bitmap == other.bitmap && width == other.width && height == other.height;
    }
    static ULONG GetHashBits(const Descriptor& d) {
        return (reinterpret_cast<std::uintptr_t>(d.bitmap->GetGdiplusBitmap()) >> 4) & 0xFF;
    }
};

using BitmapCache = PurgableObjectCache<Cached, Descriptor, Descriptor, &GetSelf<Descriptor>, 8,
                                        &Descriptor::GetHashBits>;

class InspectedBitmapCache : public BitmapCache {
public:
    using BitmapCache::BitmapCache;
    ULONG KeysInBucket(ULONG index) const { return m_list.GetBucket(index).GetCount(); }
};

TEST(HashedListCacheTest, DescriptorKeysHashTheNativeBitmapOfTheirTree) {
    ConstRCPtr<FakeBitmap> root(new FakeBitmap(reinterpret_cast<void*>(0x7F001230), nullptr));
    ConstRCPtr<FakeBitmap> left(new FakeBitmap(nullptr, root));
    ConstRCPtr<FakeBitmap> leaf(new FakeBitmap(nullptr, left));
    InspectedBitmapCache cache(4);
    cache.Get({leaf, 1, 2}, false) = RCPtr<Cached>(new Cached(1));
    cache.Get({left, 1, 2}, false) = RCPtr<Cached>(new Cached(2));
    cache.Get({leaf, 1, 3}, false) = RCPtr<Cached>(new Cached(3));
    EXPECT_EQ(cache.KeysInBucket(0x23), 3u);
    EXPECT_EQ(cache.Get({leaf, 1, 2}, false)->id, 1);
    EXPECT_EQ(cache.Get({left, 1, 2}, false)->id, 2);
    EXPECT_EQ(cache.Get({leaf, 1, 3}, false)->id, 3);
    EXPECT_EQ(cache.Purge({leaf, 9, 9}), 1);
    EXPECT_EQ(cache.PurgeOlderThan(cache.GetUseClock() + 1), 4);
    EXPECT_FALSE(cache.Get({leaf, 1, 2}, false));
}

// The capacity check's message names the class with its arguments, the source below the
// framework root and a fixed line, as every framework exception does.
TEST(PurgableObjectCacheTest, ACapacityBelowOneIsRefusedWithTheFrameworksMessage) {
    using Cache = PurgableObjectCache<Cached, int, int, &GetSelf<int>>;
    const std::string cached = TypeName<Cached>();
    for (int capacity : {0, -1}) {
        EXPECT_EQ(test::MessageOf([capacity] { Cache cache(capacity); }),
                  "Invalid Argument : capacity below 1 : VX::PurgableObjectCache<" + cached +
                      ",int,int,8>::PurgableObjectCache : Utilities\\Storage\\PurgableObjectCache "
                      ": Line 131");
    }
}

} // namespace
} // namespace VX
