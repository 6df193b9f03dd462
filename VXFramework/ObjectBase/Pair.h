// LPair<K,V,KeyToStringFn>: a counted (key, value) pair whose text is the text of its key; the
// hashed lists, the renderer caches, the font map and the device-control engine keep their
// entries in such pairs. The value is destroyed before the key.
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"
#include "VXFramework/Utilities/Storage/StringT.h"

namespace VX {

// The text of a value that describes itself, such as a counted pointer (empty when null).
template <class T>
StringT<WCHAR, char> ToString(const T& value) {
    return value.ToString();
}

template <class K, class V, StringT<WCHAR, char> (*KeyToStringFn)(const K&) = ToString<K>>
class LPair : public virtual LRefCountedObject {
public:
    LPair(const K& key, const V& value) : m_key(key), m_value(value) {}

    static RCPtr<LPair> Create(const K& key, const V& value) {
        return RCPtr<LPair>(new LPair(key, value));
    }

    StringT<WCHAR, char> ToString() const override { return KeyToStringFn(m_key); }

    const K& GetKey() const { return m_key; }
    V& GetValue() { return m_value; }
    const V& GetValue() const { return m_value; }

private:
    K m_key;
    V m_value;
};

} // namespace VX
