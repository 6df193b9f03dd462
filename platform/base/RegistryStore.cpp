/*
 * Holds the registry as two trees of RegistryNode and carries out lookups, changes and listings on
 * them under one lock. For a path, Resolve finds the starting key, CheckPath tests the rest, and a
 * walk goes down component by component, with RedirectView applied at each step. Calls on a held
 * key test its deleted flag before they use it. Changes to stable keys raise changes_, which tells
 * savers whether to write. The helpers, Resolve and MarkChanged take no lock themselves: outside
 * the constructor and destructor, their callers must hold it.
 */
#include "platform/base/RegistryStore.h"

#include "platform/base/Utf16.h"
#include "platform/base/VirtualClock.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace plat {

// Ownership runs downwards: children holds the sub-keys by shared_ptr, while parent is a plain
// pointer back, null for roots and deleted nodes, so no reference cycle forms.
// enable_shared_from_this lets a walk along plain pointers hand out a RegKey at its end.
class RegistryNode : public std::enable_shared_from_this<RegistryNode> {
public:
    std::u16string name;
    RegistryNode* parent = nullptr;
    std::map<std::u16string, RegKey> children; // by folded name
    std::vector<RegistryValue> values;
    ULONGLONG lastWrite = 0;
    bool isVolatile = false;
    bool standard = false;
    bool deleted = false;
    bool wow64Redirect = false; // HKLM\SOFTWARE: the 32-bit view continues in WOW6432Node
};

namespace {

constexpr std::u16string_view kWow64Node = u"WOW6432Node";

// Last-write times follow the process's clock, so a stepped test sees them step too.
ULONGLONG Now() {
    return static_cast<ULONGLONG>(VirtualClock::Process().SystemTime());
}

std::u16string Fold(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out)
        c = Utf16FoldCase(c);
    return out;
}

// The caller must know that parent has no such child: emplace keeps an existing entry, and the new
// node would then be in no map although its parent pointer is set. A null parent makes a root.
RegKey NewNode(std::u16string_view name, RegistryNode* parent) {
    auto node = std::make_shared<RegistryNode>();
    node->name = name;
    node->parent = parent;
    node->lastWrite = Now();
    if (parent) {
        parent->children.emplace(Fold(name), node);
        parent->lastWrite = node->lastWrite;
    }
    return node;
}

// The result is borrowed and good only while the lock is held; ChildRef shares ownership, for keys
// that are handed out.
RegistryNode* Child(const RegistryNode* node, std::u16string_view name) {
    auto it = node->children.find(Fold(name));
    return it == node->children.end() ? nullptr : it->second.get();
}

RegKey ChildRef(const RegistryNode* node, std::u16string_view name) {
    auto it = node->children.find(Fold(name));
    return it == node->children.end() ? nullptr : it->second;
}

RegKey Standard(RegistryNode* parent, std::u16string_view name) {
    RegKey node = NewNode(name, parent);
    node->standard = true;
    return node;
}

// Fills a fresh pair of roots with the standard keys.
void Populate(const RegKey& machine, const RegKey& users) {
    RegKey software = Standard(machine.get(), u"SOFTWARE");
    software->wow64Redirect = true;
    Standard(software.get(), u"Classes");
    RegKey wow = Standard(software.get(), kWow64Node);
    Standard(wow.get(), u"Classes");
    Standard(machine.get(), u"SYSTEM");
    Standard(users.get(), kRegistryUserSid);
}

// Detaches the whole subtree, since a caller may hold any key in it. Held nodes live on as empty
// shells with the deleted flag set, and clearing parent keeps them from pointing at a node that
// may be freed.
void MarkDeleted(RegistryNode& node) {
    for (auto& [folded, child] : node.children)
        MarkDeleted(*child);
    node.children.clear();
    node.values.clear();
    node.deleted = true;
    node.parent = nullptr;
}

RegistryValue* FindValue(RegistryNode& node, std::u16string_view name) {
    for (auto& v : node.values)
        if (Utf16EqualNoCase(v.name, name))
            return &v;
    return nullptr;
}

// Splits the next component off path; false when the component is empty. A trailing "\" ends
// the path.
bool NextComponent(std::u16string_view& path, std::u16string_view& component) {
    // For "A\B\" the first call gives "A" and leaves "B\"; the second gives "B" and leaves an
    // empty path, so the trailing separator adds no component. For "A\\B" the second call gives an
    // empty component and returns false.
    size_t sep = path.find(u'\\');
    component = path.substr(0, sep);
    path = sep == std::u16string_view::npos ? std::u16string_view() : path.substr(sep + 1);
    return !component.empty();
}

RegResult CheckComponent(std::u16string_view component) {
    if (component.size() > REG_MAX_KEY_NAME)
        return RegResult::NameTooLong;
    if (component.find(u'\0') != std::u16string_view::npos)
        return RegResult::BadPath;
    return RegResult::Ok;
}

// Checks every component of a relative path, so that a bad path is refused whole.
RegResult CheckPath(std::u16string_view path) {
    // The view is passed by value, so the caller's path is still whole for the walk. Without this
    // pass, CreateKey would make A before it met the empty component in "A\\B".
    std::u16string_view component;
    while (!path.empty()) {
        if (!NextComponent(path, component))
            return RegResult::BadPath;
        if (RegResult r = CheckComponent(component); r != RegResult::Ok)
            return r;
    }
    return RegResult::Ok;
}

bool StartsWithNoCase(std::u16string_view s, std::u16string_view prefix) {
    return s.size() >= prefix.size() && Utf16EqualNoCase(s.substr(0, prefix.size()), prefix);
}

RegistryNode* RedirectView(RegistryNode* node, RegistryView view) {
    if (view == RegistryView::Wow64_32 && node->wow64Redirect)
        if (RegistryNode* wow = Child(node, kWow64Node))
            return wow;
    return node;
}

} // namespace

RegistryStore::RegistryStore()
    : machine_(NewNode(u"MACHINE", nullptr)), users_(NewNode(u"USER", nullptr)) {
    machine_->standard = users_->standard = true;
    Populate(machine_, users_);
}

RegistryStore::~RegistryStore() {
    // Callers may hold keys longer than the store lives; this cuts their parent pointers before
    // the nodes behind them are freed.
    MarkDeleted(*machine_);
    MarkDeleted(*users_);
}

RegKey RegistryStore::Root(RegistryRoot root) const {
    std::shared_lock guard(lock_);
    switch (root) {
    case RegistryRoot::LocalMachine:
        return machine_;
    case RegistryRoot::Users:
        return users_;
    case RegistryRoot::CurrentUser:
        // This lookup and the next give null once Replace has moved this store's contents,
        // standard keys included, into another store.
        return ChildRef(users_.get(), kRegistryUserSid);
    case RegistryRoot::ClassesRoot:
        if (RegistryNode* software = Child(machine_.get(), u"SOFTWARE"))
            return ChildRef(software, u"Classes");
        return nullptr;
    }
    return nullptr;
}

// Finds where a path starts: the base key, or for a null base the root its first component
// names; path is left holding the rest. Called with the lock held.
RegResult RegistryStore::Resolve(const RegKey& base, std::u16string_view& path,
                                 RegKey& start) const {
    if (base) {
        if (base->deleted)
            return RegResult::KeyDeleted;
        if (!path.empty() && path.front() == u'\\')
            return RegResult::BadPath;
        start = base;
        return RegResult::Ok;
    }
    struct Alias {
        std::u16string_view name;
        RegistryRoot root;
    };
    static constexpr Alias kAliases[] = {
        {u"\\Registry\\Machine", RegistryRoot::LocalMachine},
        {u"\\Registry\\User", RegistryRoot::Users},
        {u"HKEY_LOCAL_MACHINE", RegistryRoot::LocalMachine},
        {u"HKLM", RegistryRoot::LocalMachine},
        {u"HKEY_USERS", RegistryRoot::Users},
        {u"HKU", RegistryRoot::Users},
        {u"HKEY_CURRENT_USER", RegistryRoot::CurrentUser},
        {u"HKCU", RegistryRoot::CurrentUser},
        {u"HKEY_CLASSES_ROOT", RegistryRoot::ClassesRoot},
        {u"HKCR", RegistryRoot::ClassesRoot},
    };
    for (const Alias& alias : kAliases) {
        if (!StartsWithNoCase(path, alias.name))
            continue;
        // The name must end at a separator or at the end of the path, so "HKLMX" does not pass for
        // "HKLM". For "hklm\SOFTWARE" rest is "\SOFTWARE", and path becomes "SOFTWARE".
        std::u16string_view rest = path.substr(alias.name.size());
        if (!rest.empty() && rest.front() != u'\\')
            continue;
        // Root finds the same keys but takes lock_ itself, and one thread must not lock a
        // std::shared_mutex twice.
        switch (alias.root) {
        case RegistryRoot::LocalMachine:
            start = machine_;
            break;
        case RegistryRoot::Users:
            start = users_;
            break;
        case RegistryRoot::CurrentUser:
            start = ChildRef(users_.get(), kRegistryUserSid);
            break;
        case RegistryRoot::ClassesRoot: {
            RegistryNode* software = Child(machine_.get(), u"SOFTWARE");
            start = software ? ChildRef(software, u"Classes") : nullptr;
            break;
        }
        }
        if (!start)
            return RegResult::PathNotFound;
        path = rest.empty() ? rest : rest.substr(1);
        return RegResult::Ok;
    }
    return RegResult::BadPath;
}

RegResult RegistryStore::OpenKey(const RegKey& base, std::u16string_view path, RegistryView view,
                                 RegKey& out) const {
    std::shared_lock guard(lock_);
    RegKey start;
    if (RegResult r = Resolve(base, path, start); r != RegResult::Ok)
        return r;
    if (RegResult r = CheckPath(path); r != RegResult::Ok)
        return r;
    // The start is redirected too, so a held HKLM\SOFTWARE used as the base continues in
    // WOW6432Node under the 32-bit view.
    RegistryNode* node = RedirectView(start.get(), view);
    std::u16string_view component;
    while (!path.empty()) {
        NextComponent(path, component);
        RegistryNode* next = Child(node, component);
        // path no longer holds the component just looked up, so an empty path means the last one
        // is missing: without a key X, "HKLM\X" gives NotFound and "HKLM\X\Y" gives PathNotFound.
        if (!next)
            return path.empty() ? RegResult::NotFound : RegResult::PathNotFound;
        node = RedirectView(next, view);
    }
    out = node->shared_from_this();
    return RegResult::Ok;
}

RegResult RegistryStore::CreateKey(const RegKey& base, std::u16string_view path, RegistryView view,
                                   DWORD options, RegKey& out, bool* created) {
    std::unique_lock guard(lock_);
    RegKey start;
    if (RegResult r = Resolve(base, path, start); r != RegResult::Ok)
        return r;
    if (RegResult r = CheckPath(path); r != RegResult::Ok)
        return r;
    std::u16string_view component;
    const bool makeVolatile = (options & REG_OPTION_VOLATILE) != 0;
    RegistryNode* node = RedirectView(start.get(), view);
    bool isNew = false;
    while (!path.empty()) {
        NextComponent(path, component);
        RegistryNode* next = Child(node, component);
        if (!next) {
            // Only the first missing component can fail here, because keys made after it share
            // makeVolatile with their parent. A refusal thus comes before anything was created.
            if (node->isVolatile && !makeVolatile)
                return RegResult::ChildMustBeVolatile;
            RegKey made = NewNode(component, node);
            made->isVolatile = makeVolatile;
            if (!makeVolatile)
                MarkChanged(*node);
            next = made.get();
            // With "A\B" and both missing, this is false after A and true after B; when every key
            // exists, isNew stays false.
            isNew = path.empty();
        }
        node = RedirectView(next, view);
    }
    if (created)
        *created = isNew;
    out = node->shared_from_this();
    return RegResult::Ok;
}

RegResult RegistryStore::DeleteKey(const RegKey& key) {
    std::unique_lock guard(lock_);
    if (!key || key->deleted)
        return RegResult::KeyDeleted;
    // Roots are marked standard, so past this check the key has a parent.
    if (key->standard)
        return RegResult::Protected;
    if (!key->children.empty())
        return RegResult::HasSubKeys;
    RegistryNode* parent = key->parent;
    parent->lastWrite = Now();
    // The key's own flag decides, not its parent's: Dump leaves volatile keys out, so removing one
    // from below a stable key gives a saver nothing to write.
    if (!key->isVolatile)
        changes_.fetch_add(1, std::memory_order_acq_rel);
    RegKey keep = key; // the parent's reference goes away below
    parent->children.erase(Fold(key->name));
    MarkDeleted(*keep);
    return RegResult::Ok;
}

RegResult RegistryStore::QueryValue(const RegKey& key, std::u16string_view name,
                                    RegistryValue& out) const {
    std::shared_lock guard(lock_);
    if (!key || key->deleted)
        return RegResult::KeyDeleted;
    if (name.size() > REG_MAX_VALUE_NAME)
        return RegResult::NameTooLong;
    const RegistryValue* v = FindValue(*key, name);
    if (!v)
        return RegResult::NotFound;
    out = *v;
    return RegResult::Ok;
}

RegResult RegistryStore::SetValue(const RegKey& key, std::u16string_view name, DWORD type,
                                  const void* data, size_t size) {
    std::unique_lock guard(lock_);
    if (!key || key->deleted)
        return RegResult::KeyDeleted;
    if (name.size() > REG_MAX_VALUE_NAME)
        return RegResult::NameTooLong;
    const BYTE* bytes = static_cast<const BYTE*>(data);
    RegistryValue* v = FindValue(*key, name);
    if (!v) {
        key->values.push_back(RegistryValue{std::u16string(name), type, {}});
        // Taken after push_back, which may move the array and would leave an earlier pointer
        // stale.
        v = &key->values.back();
    }
    v->type = type;
    // Null data stores no bytes, whatever size says.
    v->data.assign(bytes, bytes + (bytes ? size : 0));
    MarkChanged(*key);
    return RegResult::Ok;
}

RegResult RegistryStore::DeleteValue(const RegKey& key, std::u16string_view name) {
    std::unique_lock guard(lock_);
    if (!key || key->deleted)
        return RegResult::KeyDeleted;
    if (name.size() > REG_MAX_VALUE_NAME)
        return RegResult::NameTooLong;
    RegistryValue* v = FindValue(*key, name);
    if (!v)
        return RegResult::NotFound;
    // The pointer becomes an index, from which the iterator for erase is made. Later values move
    // down by one, and so do their EnumValue indexes.
    key->values.erase(key->values.begin() + (v - key->values.data()));
    MarkChanged(*key);
    return RegResult::Ok;
}

RegResult RegistryStore::EnumKey(const RegKey& key, DWORD index, std::u16string& name,
                                 ULONGLONG* lastWriteTime) const {
    std::shared_lock guard(lock_);
    if (!key || key->deleted)
        return RegResult::KeyDeleted;
    if (index >= key->children.size())
        return RegResult::NoMoreItems;
    // Steps through the map from its start, so the cost grows with index. No position is kept
    // between calls: once the key at index 0 is deleted, the next one is found at 0.
    auto it = std::next(key->children.begin(), index);
    name = it->second->name;
    if (lastWriteTime)
        *lastWriteTime = it->second->lastWrite;
    return RegResult::Ok;
}

RegResult RegistryStore::EnumValue(const RegKey& key, DWORD index, RegistryValue& out) const {
    std::shared_lock guard(lock_);
    if (!key || key->deleted)
        return RegResult::KeyDeleted;
    if (index >= key->values.size())
        return RegResult::NoMoreItems;
    out = key->values[index];
    return RegResult::Ok;
}

RegResult RegistryStore::QueryInfo(const RegKey& key, RegistryKeyInfo& out) const {
    std::shared_lock guard(lock_);
    if (!key || key->deleted)
        return RegResult::KeyDeleted;
    // Reset first, since the maxima below only grow and a reused out could hold larger ones.
    out = RegistryKeyInfo{};
    out.subKeys = static_cast<DWORD>(key->children.size());
    for (const auto& [folded, child] : key->children)
        out.maxSubKeyLen = std::max(out.maxSubKeyLen, static_cast<DWORD>(child->name.size()));
    out.values = static_cast<DWORD>(key->values.size());
    for (const auto& v : key->values) {
        out.maxValueNameLen = std::max(out.maxValueNameLen, static_cast<DWORD>(v.name.size()));
        out.maxValueLen = std::max(out.maxValueLen, static_cast<DWORD>(v.data.size()));
    }
    out.lastWriteTime = key->lastWrite;
    return RegResult::Ok;
}

std::u16string RegistryStore::KernelPath(const RegKey& key) const {
    std::shared_lock guard(lock_);
    if (!key || key->deleted)
        return {};
    std::u16string path;
    // Climbs to the root and puts each name in front: for HKLM\SOFTWARE the path grows from
    // "\SOFTWARE" to "\MACHINE\SOFTWARE".
    for (const RegistryNode* n = key.get(); n; n = n->parent)
        path.insert(0, u"\\" + n->name);
    return u"\\REGISTRY" + path;
}

std::vector<RegistryKeyDump> RegistryStore::Dump() const {
    std::shared_lock guard(lock_);
    std::vector<RegistryKeyDump> out;
    auto walk = [&out](auto& self, const RegistryNode& node, const std::u16string& path) -> void {
        out.push_back(RegistryKeyDump{path, node.standard, node.values});
        // Leaving out a volatile child leaves out its whole subtree, which loses no stable key
        // because CreateKey refuses one below a volatile key.
        for (const auto& [folded, child] : node.children)
            if (!child->isVolatile)
                self(self, *child, path + u"\\" + child->name);
    };
    walk(walk, *machine_, u"HKEY_LOCAL_MACHINE");
    walk(walk, *users_, u"HKEY_USERS");
    return out;
}

void RegistryStore::Replace(RegistryStore&& other) {
    if (&other == this)
        return;
    // std::scoped_lock takes both locks without deadlock even when two threads replace in opposite
    // directions. It must not be given the same mutex twice, hence the check above.
    std::scoped_lock guard(lock_, other.lock_);
    for (auto [mine, theirs] : {std::pair{machine_.get(), other.machine_.get()},
                                std::pair{users_.get(), other.users_.get()}}) {
        for (auto& [folded, child] : mine->children)
            MarkDeleted(*child);
        mine->children = std::move(theirs->children);
        theirs->children.clear();
        // The moved keys still point at the other store's root, which is freed with that store
        // unless someone holds it.
        for (auto& [folded, child] : mine->children)
            child->parent = mine;
        mine->values = std::move(theirs->values);
        theirs->values.clear();
        mine->lastWrite = Now();
    }
    changes_.fetch_add(1, std::memory_order_acq_rel);
}

void RegistryStore::Clear() {
    // The new store's contents move in and its emptied shell is destroyed on return. The change
    // count goes up by one and not back to 0, so a saver sees the clearing as a change.
    RegistryStore fresh;
    Replace(std::move(fresh));
}

// Needs the exclusive lock for lastWrite; changes_ is atomic because ChangeCount reads it without
// the lock. A volatile node gets a new write time but leaves the count alone, as it is not saved.
void RegistryStore::MarkChanged(RegistryNode& node) {
    node.lastWrite = Now();
    if (!node.isVolatile)
        changes_.fetch_add(1, std::memory_order_acq_rel);
}

} // namespace plat
