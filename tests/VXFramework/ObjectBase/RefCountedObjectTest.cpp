/*
 * Tests the intrusive reference count and the pointers that drive it, from a count of zero to
 * destruction. Small classes record destructions and calls in counters outside the object, so
 * results can be read after the object is gone. Three subjects build on the plain count:
 * references an object holds on itself and must give back, objects marked unshareable that are
 * copied instead of shared, and casts between pointer types. Where an operation must fail, the
 * whole message is compared and the counts are read again to show that no reference was lost.
 */
#include "VXFramework/ObjectBase/RefCountedObject.h"

#include "VXFramework/ObjectBase/Exception.h"
#include "VXFramework/ObjectBase/TaggableObject.h"
#include "VXFramework/ObjectBase/TypeName.h"
#include "VXFramework/Utilities/Storage/StringT.h"

#include "tests/VXFramework/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace VX {
namespace {

// Counts its destructions and the calls that reach it.
class Probe : public virtual LRefCountedObject {
public:
    // The counter is not owned and must outlive the probe; null turns the counting off.
    explicit Probe(int* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~Probe() override {
        if (m_destroyed)
            ++*m_destroyed;
    }
    LONG AddRef() override {
        ++addRefs;
        return LRefCountedObject::AddRef();
    }
    LONG Release() override {
        // Counted before forwarding, because the base call may destroy this object and its members
        // must not be touched afterwards.
        ++releases;
        return LRefCountedObject::Release();
    }
    int addRefs = 0;
    int releases = 0;

private:
    int* m_destroyed;
};

// Shares only the base class with the others, which makes it the wrong target for a cast and the
// wrong result for a copy.
class Unrelated : public virtual LRefCountedObject {};

// A value whose copy is a new Copyable.
class Copyable : public virtual LRefCountedObject {
public:
    explicit Copyable(int value) : value(value) {}
    // Only the value is carried over, so the copy starts with no references and shareable even
    // when the original is marked unshareable.
    ConstRCPtr<LRefCountedObject> CreateCopy() const override {
        return ConstRCPtr<LRefCountedObject>(new Copyable(value));
    }
    int value;
};

// Copies itself as an object of another class.
class Shape : public virtual LRefCountedObject {
public:
    // Succeeds in making an object, but one that a pointer to Shape cannot hold, so the failure
    // comes after the copy and not during it.
    ConstRCPtr<LRefCountedObject> CreateCopy() const override {
        return ConstRCPtr<LRefCountedObject>(new Unrelated());
    }
};

using test::MessageOf;

TEST(RefCountedObjectTest, ReleaseReturnsTheRemainingCountAndDestroysOnceAtZero) {
    int destroyed = 0;
    auto* object = new Probe(&destroyed);
    // A new object starts at zero, so the first AddRef returns 1 and a matching Release destroys
    // it.
    EXPECT_EQ(object->AddRef(), 1);
    EXPECT_EQ(object->AddRef(), 2);
    EXPECT_EQ(object->Release(), 1);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(object->Release(), 0);
    EXPECT_EQ(destroyed, 1);
}

TEST(RefCountedObjectTest, BaseReleaseReferencesSucceedsOnlyForTheLastPlainReference) {
    RCPtr<Probe> object(new Probe());
    EXPECT_EQ(object->ReleaseReferences(), S_OK);
    RCPtr<Probe> second(object);
    EXPECT_EQ(object->ReleaseReferences(), E_FAIL);
    second = nullptr;
    // Marks a reference as internal without taking one: the count stays 1, yet the call below must
    // now fail.
    object->AddInternalReferences(1);
    EXPECT_EQ(object->ReleaseReferences(), E_FAIL);
    // Takes the mark back so that the internal count is balanced when the pointer releases the
    // object at the end of the test.
    object->RemoveInternalReferences(1);
}

// What an Owner saw; outlives it.
struct OwnerRecord {
    int calls = 0;
    LONG countAtCall = 0;
    int destroyed = 0;
    // Remains -1 until the destructor runs, then tells how many calls came before it.
    int callsWhenDestroyed = -1;
};

// An object that holds internal references on itself through its own structure (as a control
// whose children point back at it), and gives them back in ReleaseReferences.
class Owner : public virtual LRefCountedObject {
public:
    explicit Owner(OwnerRecord* record) : m_record(record) {}
    ~Owner() override {
        ++m_record->destroyed;
        m_record->callsWhenDestroyed = m_record->calls;
    }

    // Takes at most 2 references, the size of m_self. Each one is a real counted reference that is
    // then also marked as internal.
    void HoldSelf(int references) {
        for (int i = 0; i < references; ++i) {
            m_self[i] = RCPtr<Owner>(this);
            AddInternalReferences(1);
        }
    }
    HRESULT ReleaseReferences() override {
        ++m_record->calls;
        // Read before anything is given back, so it shows whether the releasing pointer's own
        // reference is still included.
        m_record->countAtCall = GetReferenceCount();
        // The marks go before the pointers, so the internal count never exceeds the
        // self-references still held. Starting from 3, the two assignments below bring the count
        // to 1, the reference being released, and with no internal references left the base
        // version succeeds.
        RemoveInternalReferences(GetInternalReferenceCount());
        m_self[0] = nullptr;
        m_self[1] = nullptr;
        return LRefCountedObject::ReleaseReferences();
    }

private:
    OwnerRecord* m_record;
    // These form a cycle that keeps the object alive until ReleaseReferences clears them.
    RCPtr<Owner> m_self[2];
};

TEST(RefCountedObjectTest, LastOutsideReleaseGivesBackInternalReferencesOnceBeforeDecrement) {
    OwnerRecord record;
    RCPtr<Owner> outside(new Owner(&record));
    outside->HoldSelf(2);
    ASSERT_EQ(outside->GetReferenceCount(), 3);
    ASSERT_EQ(outside->GetInternalReferenceCount(), 2);

    outside = nullptr;
    EXPECT_EQ(record.calls, 1);       // the internal releases inside did not call it again
    EXPECT_EQ(record.countAtCall, 3); // called before the count was decremented
    EXPECT_EQ(record.destroyed, 1);
    EXPECT_EQ(record.callsWhenDestroyed, 1);
}

TEST(RefCountedObjectTest, ReleaseReferencesWaitsForTheLastOutsideReference) {
    OwnerRecord record;
    RCPtr<Owner> first(new Owner(&record));
    RCPtr<Owner> second(first);
    first->HoldSelf(2); // count 4, internal 2
    first = nullptr;    // count 3 > internal + 1 before this release: no call
    EXPECT_EQ(record.calls, 0);
    EXPECT_EQ(record.destroyed, 0);
    // Now the count is 3 with 2 internal, so this is the last outside reference and the call must
    // come.
    second = nullptr;
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.destroyed, 1);
}

TEST(RefCountedObjectTest, NullPointersAndSameObjectAssignmentsCallNothing) {
    ConstRCPtr<Probe> empty;
    ConstRCPtr<Probe> copy(empty);
    copy = empty;
    RCPtr<Probe> other = nullptr;
    EXPECT_FALSE(copy);
    EXPECT_TRUE(copy.ToString().IsEmpty());

    auto* probe = new Probe();
    RCPtr<Probe> a(probe);
    RCPtr<Probe> b(a);
    // Calls are compared as well as the count, since a needless AddRef and Release pair would
    // leave the count unchanged.
    int addRefs = probe->addRefs, releases = probe->releases;
    RCPtr<Probe>& self = a;
    a = self;
    a = b;
    EXPECT_EQ(probe->addRefs, addRefs);
    EXPECT_EQ(probe->releases, releases);
    EXPECT_EQ(probe->GetReferenceCount(), 2);
}

// A node that owns its child.
class Node : public Probe {
public:
    using Probe::Probe;
    // Counted, so destroying the parent also destroys the child unless another pointer holds it.
    RCPtr<Node> child;
};

TEST(RefCountedObjectTest, AssignmentTakesTheNewReferenceBeforeDroppingTheOld) {
    int destroyed = 0;
    // Both nodes share one counter, so 1 means that only the parent has gone and 2 that the child
    // has followed.
    RCPtr<Node> pointer(new Node(&destroyed));
    pointer->child = RCPtr<Node>(new Node(&destroyed));
    // The child is kept alive only by the parent that the assignment drops.
    pointer = pointer->child;
    // The child's count goes from 1 to 2 as the pointer takes it, then back to 1 as the dying
    // parent lets go. Dropping the parent first would destroy the child, and the pointer being
    // assigned from, before the reference was taken.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(pointer->GetReferenceCount(), 1);
    pointer = nullptr;
    EXPECT_EQ(destroyed, 2);
}

TEST(RefCountedObjectTest, CopyOfAnUnshareableObjectGetsItsOwnCopy) {
    RCPtr<Copyable> first(new Copyable(7));
    first->SetUnshareable(true);
    // Constructing from a pointer to an unshareable object calls CreateCopy, so each pointer ends
    // up as the only holder of its own object.
    RCPtr<Copyable> second(first);
    EXPECT_NE(second.Get(), first.Get());
    EXPECT_EQ(second->value, 7);
    EXPECT_EQ(second->GetReferenceCount(), 1);
    EXPECT_EQ(first->GetReferenceCount(), 1);
    EXPECT_TRUE(second->IsShareable());

    RCPtr<Copyable> third;
    // Assignment follows the same rule as construction, and any reference taken on the original
    // along the way must be given back.
    third = first;
    EXPECT_NE(third.Get(), first.Get());
    EXPECT_EQ(first->GetReferenceCount(), 1);

    // With a single reference Unshare does nothing, marked or not.
    const Copyable* before = first.Get();
    first.Unshare();
    EXPECT_EQ(first.Get(), before);
    first->SetUnshareable(false);
    first.Unshare();
    EXPECT_EQ(first.Get(), before);
}

TEST(RefCountedObjectTest, SetUnshareableRefusesASharedObject) {
    RCPtr<Copyable> first(new Copyable(1));
    EXPECT_NO_THROW(first->SetUnshareable(true));
    EXPECT_NO_THROW(first->SetUnshareable(false));
    RCPtr<Copyable> second(first);
    // With two holders the mark is refused, and the flag must be unchanged afterwards.
    EXPECT_EQ(MessageOf([&] { first->SetUnshareable(true); }),
              "Runtime Error : VX::LRefCountedObject::SetUnshareable : "
              "ObjectBase\\RefCountedObject : Line 29");
    EXPECT_TRUE(first->IsShareable());
    EXPECT_EQ(second.Get(), first.Get());
    // Only setting the mark needs a sole holder; clearing it is accepted while the object is
    // shared.
    EXPECT_NO_THROW(first->SetUnshareable(false));
}

TEST(RefCountedObjectTest, SecondPointerToAnUncopyableObjectThrowsAndLeaksNothing) {
    int destroyed = 0;
    RCPtr<Probe> first(new Probe(&destroyed));
    first->SetUnshareable(true);
    // Probe does not override CreateCopy, so the base version throws. The pointer under
    // construction never comes to exist, and its reference must not remain on the object.
    EXPECT_EQ(MessageOf([&] { RCPtr<Probe> second(first); }),
              "Logic Error : CreateCopy() not implemented for RefCountedObject : "
              "VX::LRefCountedObject::CreateCopy : ObjectBase\\RefCountedObject : Line 228");
    EXPECT_EQ(first->GetReferenceCount(), 1);
    RCPtr<Probe> target;
    EXPECT_THROW(target = first, std::logic_error);
    // The assignment took its reference before the copy failed; the target holds it.
    EXPECT_EQ(target.Get(), first.Get());
    EXPECT_EQ(first->GetReferenceCount(), 2);
    // Both pointers hold the same object here, so it is destroyed only by the second release.
    target = nullptr;
    first = nullptr;
    EXPECT_EQ(destroyed, 1);
}

TEST(RefCountedObjectTest, CopyOfAnotherClassLeavesThePointerNull) {
    RCPtr<Shape> first(new Shape());
    first->SetUnshareable(true);
    // Shape sits in an unnamed namespace, whose spelling depends on the compiler, so the expected
    // text is built from TypeName.
    const std::string name = TypeName<Shape>();
    const std::string expected = "Logic Error : " + name + " : VX::ConstRCPtr<" + name +
                                 ">::Unshare : ObjectBase\\RefCountedObject : Line 369";
    ConstRCPtr<Shape> second;
    // Unlike a CreateCopy that throws, a copy of the wrong class leaves the target null and
    // returns the reference on the original.
    EXPECT_EQ(MessageOf([&] { second = first; }), expected);
    EXPECT_FALSE(second);
    EXPECT_EQ(first->GetReferenceCount(), 1);
    EXPECT_EQ(MessageOf([&] { ConstRCPtr<Shape> third(first); }), expected);
    EXPECT_EQ(first->GetReferenceCount(), 1);
}

TEST(RefCountedObjectTest, DynamicCastTestsTheClassAndLeavesTheSource) {
    ConstRCPtr<LRefCountedObject> source(new Copyable(3));
    EXPECT_EQ(source->GetReferenceCount(), 1);
    // A failed cast gives a null pointer rather than an exception, and takes no reference.
    ConstRCPtr<Unrelated> wrong = ConstRCPtr<Unrelated>::DynamicCast(source);
    EXPECT_FALSE(wrong);
    EXPECT_EQ(source->GetReferenceCount(), 1);
    // A successful cast points to the same object, so the count rises from 1 to 2.
    ConstRCPtr<Copyable> right = ConstRCPtr<Copyable>::DynamicCast(source);
    ASSERT_TRUE(right);
    EXPECT_EQ(right->value, 3);
    EXPECT_EQ(source->GetReferenceCount(), 2);
    EXPECT_FALSE(ConstRCPtr<Copyable>::DynamicCast(ConstRCPtr<LRefCountedObject>()));
}

TEST(RefCountedObjectTest, UndoAlwaysThrows) {
    RCPtr<Probe> object(new Probe());
    EXPECT_EQ(MessageOf([&] { object->Undo(); }),
              "Logic Error : Undo() not implemented for RefCountedObject : "
              "VX::LRefCountedObject::Undo : ObjectBase\\RefCountedObject : Line 155");
}

TEST(RefCountedObjectTest, ToStringNamesTheDynamicClass) {
    ConstRCPtr<LRefCountedObject> object(new Copyable(1));
    StringT<WCHAR, char> text = object.ToString();
    // The pointer's declared type is the base class, so this name can only come from the object
    // itself.
    EXPECT_TRUE(text == TypeName<Copyable>().c_str());
    EXPECT_NE(text.Find(StringT<WCHAR, char>(u"Copyable")), -1);
}

TEST(RefCountedObjectTest, TaggableObjectReleasesItsTag) {
    int destroyed = 0;
    RCPtr<LTaggableObject> tagged(new LTaggableObject());
    EXPECT_FALSE(tagged->GetTag());
    // Once the temporary pointer is gone the tagged object holds the only reference, so the probe
    // must die with it.
    tagged->SetTag(RCPtr<LRefCountedObject>(new Probe(&destroyed)));
    EXPECT_EQ(tagged->GetTag()->GetReferenceCount(), 1);
    tagged = nullptr;
    EXPECT_EQ(destroyed, 1);
}

} // namespace
} // namespace VX
