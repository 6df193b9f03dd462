/*
 * Finds a module's version block and walks the tree of nodes inside it. The size and copy calls
 * share FindVersionBlock, which prefers a loaded module and otherwise reads the resource section
 * of the module's file. VerQueryValueW looks up no module: it works on the caller's buffer,
 * reading nodes with ReadNode and descending one path component at a time. Each child is bounded
 * by its parent's end, and the root by its own recorded length.
 */
#include "platform/win32/Version.h"

#include "platform/base/Status.h"
#include "platform/base/UserFaults.h"
#include "platform/base/Utf16.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Modules.h"
#include "platform/win32/ResourceSection.h"
#include "platform/win32/Resources.h"

#include <cstring>
#include <vector>

namespace {

plat::UserFaultSite sizeSite("GetFileVersionInfoSizeW");
plat::UserFaultSite infoSite("GetFileVersionInfoW");
plat::UserFaultSite querySite("VerQueryValueW");

constexpr WORD kVersionId = 1;
// Three 16-bit words: length, value length and type. The key follows directly.
constexpr size_t kNodeHeader = 6;

std::u16string_view LastComponent(std::u16string_view path) {
    size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

// The version block in a module file's resource section, or false with the last error set.
bool FindInModuleFile(std::u16string_view name, std::vector<BYTE>& block) {
    std::string path = plat::FindModuleFile(name);
    if (path.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    std::vector<BYTE> section = plat::ReadResourceSection(path);
    std::vector<plat::ResourceEntry> entries;
    if (!plat::ParseResourceSection(section, entries)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return false;
    }
    // The first entry with the version type and ID wins. Its bytes are copied out because section
    // and entries end with this call.
    for (const plat::ResourceEntry& e : entries)
        if (e.type.id == reinterpret_cast<ULONG_PTR>(RT_VERSION) && e.name.id == kVersionId) {
            block.assign(e.data.begin(), e.data.end());
            return true;
        }
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
}

// The file's version block, or false with the last error set.
bool FindVersionBlock(LPCWSTR fileName, std::vector<BYTE>& block) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::u16string_view name = plat::View(fileName);
    HMODULE module = plat::FindLoadedModule(name);
    if (!module)
        return FindInModuleFile(name, block);
    if (plat::CopyResource(module, MAKEINTRESOURCEW(kVersionId), RT_VERSION, block))
        return true;
    // No resources: the module has none, or another thread unloaded it meanwhile, when its
    // file still has them.
    DWORD error = GetLastError();
    if (error == ERROR_RESOURCE_DATA_NOT_FOUND && FindInModuleFile(name, block))
        return true;
    // The attempt on the file may have replaced the last error, so the loaded module's own error
    // is put back.
    SetLastError(error);
    return false;
}

// Copies the bytes because `at` need not be aligned for a WORD.
WORD Word16(const BYTE* at) {
    WORD v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// Rounds up to a multiple of 4: 10 gives 12, and 12 stays 12.
constexpr size_t Align4(size_t offset) {
    return (offset + 3) & ~size_t(3);
}

// One node of a block, its offsets from the block's start.
struct Node {
    size_t end;   // offset past the node
    size_t keyAt; // its key, keyUnits characters
    size_t keyUnits;
    size_t valueAt; // its value, valueBytes bytes, inside the node
    size_t valueBytes;
    size_t childrenAt; // its first child (may equal end)
};

// The node at `at`, which must lie inside [at, limit); false when it does not.
bool ReadNode(const BYTE* block, size_t at, size_t limit, Node& node) {
    // The first test keeps the unsigned subtraction from wrapping. It does happen: aligning past a
    // last child that ends at 10 gives 12, beyond a limit of 10.
    if (at > limit || limit - at < kNodeHeader)
        return false;
    size_t length = Word16(block + at);
    size_t valueLength = Word16(block + at + 2);
    bool text = Word16(block + at + 4) == 1;
    // The lower bound also makes the sibling walk advance, since a length of 0 would read the same
    // node again.
    if (length < kNodeHeader || length > limit - at)
        return false;
    node.end = at + length;
    node.keyAt = at + kNodeHeader;
    size_t k = node.keyAt;
    while (k + 2 <= node.end && Word16(block + k) != 0)
        k += 2;
    if (k + 2 > node.end)
        return false; // the key has no terminator inside the node
    node.keyUnits = (k - node.keyAt) / 2;
    // Padding and values may pass the node's end, so every offset is clamped to it. With a node at
    // 0 and the key "A", the terminator is at 8 and the value at Align4(10) = 12; a text of 3
    // characters takes 6 bytes, and children start at Align4(18) = 20, or at the end if that comes
    // first.
    node.valueAt = std::min(Align4(k + 2), node.end);
    node.valueBytes = std::min(text ? 2 * valueLength : valueLength, node.end - node.valueAt);
    node.childrenAt = std::min(Align4(node.valueAt + node.valueBytes), node.end);
    return true;
}

bool KeyIs(const BYTE* block, const Node& node, std::u16string_view wanted) {
    if (node.keyUnits != wanted.size())
        return false;
    for (size_t i = 0; i < wanted.size(); ++i)
        if (plat::Utf16FoldCase(char16_t(Word16(block + node.keyAt + 2 * i))) !=
            plat::Utf16FoldCase(wanted[i]))
            return false;
    return true;
}

} // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
    if (handle)
        *handle = 0;
    // A null name skips the fault site, and FindVersionBlock then reports it as an invalid
    // parameter.
    if (fileName && sizeSite.Fails(LastComponent(plat::View(fileName)))) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return 0;
    }
    std::vector<BYTE> block;
    return FindVersionBlock(fileName, block) ? DWORD(block.size()) : 0;
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD size, LPVOID data) {
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (fileName && infoSite.Fails(LastComponent(plat::View(fileName)))) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return FALSE;
    }
    std::vector<BYTE> block;
    if (!FindVersionBlock(fileName, block))
        return FALSE;
    if (size < kNodeHeader || block.size() < kNodeHeader) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    size_t copied = std::min<size_t>(size, block.size());
    std::memcpy(data, block.data(), copied);
    // The root's length must not exceed what the caller holds, because VerQueryValueW takes it as
    // its limit. A block of 900 bytes copied into 100 gets the length 100. The cast loses nothing,
    // as copied is below a 16-bit value here.
    if (Word16(block.data()) > copied) {
        WORD cut = WORD(copied);
        std::memcpy(data, &cut, sizeof cut);
    }
    return TRUE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length) {
    if (length)
        *length = 0;
    if (!block || !subBlock || !buffer || !length)
        return FALSE;
    std::u16string_view path = plat::View(subBlock);
    if (querySite.Fails(path))
        return FALSE;
    auto* bytes = static_cast<const BYTE*>(block);
    Node node;
    // The root's recorded length is its own limit, so the buffer must hold at least that many
    // bytes.
    if (!ReadNode(bytes, 0, Word16(bytes), node))
        return FALSE;
    // The path's components, and whether it names a string of a string table.
    std::vector<std::u16string_view> components;
    // A missing separator (npos) becomes the path's size, which makes this the last round. The
    // path "\" yields no components, so the root itself is the answer.
    for (size_t start = 0; start <= path.size();) {
        size_t end = std::min(path.find(u'\\', start), path.size());
        if (end > start)
            components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    for (std::u16string_view component : components) {
        bool found = false;
        Node child;
        // Walks the siblings until a key matches or ReadNode fails, which happens at the parent's
        // end and also at a malformed child; siblings after such a child are not reached.
        for (size_t at = node.childrenAt; ReadNode(bytes, at, node.end, child);
             at = Align4(child.end)) {
            if (KeyIs(bytes, child, component)) {
                found = true;
                break;
            }
        }
        if (!found)
            return FALSE;
        // Offsets count from the block's start, so a plain copy is enough to descend.
        node = child;
    }
    // Node does not keep the type word, so the path decides: table, language and string under
    // StringFileInfo make three components. A value of 12 bytes then reports 6. The returned
    // pointer refers into the caller's block and lasts only as long as that does.
    bool text = components.size() == 3 && plat::Utf16EqualNoCase(components[0], u"StringFileInfo");
    *buffer = const_cast<BYTE*>(bytes + node.valueAt);
    *length = UINT(text ? node.valueBytes / 2 : node.valueBytes);
    return TRUE;
}
