/*
 * Keeps settings documents in memory behind numbered handles and mirrors each change to disk. Open
 * finds or loads a File and must come first, as the other calls reach the document through its
 * handle. Reading calls look a name up and pass texts through HandOut, while changing calls give
 * Update a small edit to run. The public operations take the one lock themselves; the private
 * helpers expect it to be held and must not take it again.
 */
#include "outside/Brannet/SettingsStore.h"

#include "platform/base/Utf16.h"
#include "platform/win32/Files.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Paths.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unistd.h>

namespace brannet {

namespace {

// Lets others read, write, rename or delete the file while it is read here. Without delete
// sharing, another process could not rename its new version over it during the read.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Closes a file handle when it goes.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : m_handle(handle) {}
    ~FileHandle() {
        // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null, so that is the value to
        // test.
        if (IsOpen())
            CloseHandle(m_handle);
    }
    // A copy would close the same handle twice.
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

// The whole file: kOk, kFileError, or kNoSuchItem when the file does not exist in an existing
// folder.
std::int32_t ReadWholeFile(const std::u16string& path, std::string& bytes) {
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsOpen())
        return GetLastError() == ERROR_FILE_NOT_FOUND ? kNoSuchItem : kFileError;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size))
        return kFileError;
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (size.QuadPart > static_cast<LONGLONG>(kMaxFileSize))
        return kNotSettings;
    bytes.assign(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t done = 0;
    // One read may deliver less than asked: 10 bytes may come as 6 and then 4, the second read
    // starting at offset 6.
    while (done < bytes.size()) {
        DWORD read = 0;
        if (!ReadFile(file.Get(), bytes.data() + done, DWORD(bytes.size() - done), &read, nullptr))
            return kFileError;
        if (read == 0)
            break; // the file shrank meanwhile
        done += read;
    }
    // Cuts off the zero bytes left over when the file ended early.
    bytes.resize(done);
    return kOk;
}

// Writes bytes to a temporary file beside path and renames it over path.
bool WriteThrough(const std::u16string& path, const std::string& bytes) {
    // The same folder keeps the rename within one volume, and the process id keeps two processes
    // from writing the same temporary file. For set.ini in process 42 the name is set.ini.42.tmp.
    const std::u16string temporary =
        path + u"." + plat::Utf8ToUtf16(std::to_string(::getpid())) + u".tmp";
    // The inner block closes the handle before the rename below; the file is opened without
    // sharing, so it could not be renamed while still open.
    bool written = false;
    {
        FileHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.IsOpen())
            return false;
        DWORD count = 0;
        // A short write counts as a failure, so a cut-off document does not replace the good file.
        written = WriteFile(file.Get(), bytes.data(), DWORD(bytes.size()), &count, nullptr) &&
                  count == bytes.size();
    }
    if (written && MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    // Reached when the write or the rename failed; the old file is still in place and just the
    // temporary one is removed.
    DeleteFileW(temporary.c_str());
    return false;
}

// The key under which opens of one file share it: the normalised path, case folded.
std::u16string FileKey(const plat::WindowsPath& path) {
    // Set.ini and SET.INI in one folder get the same key. The key serves for comparison; files are
    // opened by the path as it was spelt.
    std::u16string key = path.ToString();
    for (auto& c : key)
        c = plat::Utf16FoldCase(c);
    return key;
}

// The 32-bit integer a stored text spells (blanks around it allowed).
bool ParseInt(std::string_view text, std::int32_t& value) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    // from_chars takes a minus sign but no plus sign, so the plus is removed first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // Parsed into a local, so value stays as it was on failure; GetInt relies on this to keep the
    // default.
    std::int32_t parsed = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // The end must be reached: "12px" stops after 12 and is refused, and 2147483648 is refused as
    // out of range.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return false;
    value = parsed;
    return true;
}

// The name of a key within a section, when the key lies directly in it.
bool InSection(const std::string& key, std::string_view section, std::string_view& name) {
    std::string_view rest = key;
    if (!section.empty()) {
        // With section "a", the key "a/b" gives "b". "ab/c" fails at the slash test, and "a/" is
        // too short because its name would be empty.
        if (rest.size() <= section.size() + 1 || rest.substr(0, section.size()) != section ||
            rest[section.size()] != '/')
            return false;
        rest.remove_prefix(section.size() + 1);
    }
    // Deeper keys do not count: "a/b/c" lies in section "a/b", not directly in "a". With an empty
    // section, this leaves the keys without a slash.
    if (rest.find('/') != rest.npos)
        return false;
    // The name is a view into key, valid as long as that string is unchanged.
    name = rest;
    return true;
}

// A linear search, because the entries are kept in order rather than sorted. It serves both values
// and arrays, which are pairs with the name first.
template <class Entries>
auto FindName(Entries& entries, std::string_view name) {
    return std::find_if(entries.begin(), entries.end(),
                        [&](const auto& entry) { return entry.first == name; });
}

// An existing key keeps its place and a new one goes to the end, so the positions KeyNameAt counts
// by do not shift when a value is overwritten.
void SetValue(SettingsDocument& document, const char* key, std::string value) {
    auto found = FindName(document.values, key);
    if (found != document.values.end())
        found->second = std::move(value);
    else
        document.values.emplace_back(key, std::move(value));
}

} // namespace

SettingsStore& SettingsStore::Instance() {
    static SettingsStore store;
    return store;
}

// The pointer is good while the lock is held and the handle stays open.
SettingsStore::File* SettingsStore::Find(std::int32_t handle) {
    auto found = m_handles.find(handle);
    return found == m_handles.end() ? nullptr : found->second.get();
}

template <class Change>
std::int32_t SettingsStore::Update(std::int32_t handle, const Change& change) {
    File* file = Find(handle);
    if (!file)
        return kBadArgument;
    SettingsDocument changed = file->document;
    // A failed change returns before anything is written, and the edited copy is dropped.
    if (std::int32_t result = change(changed); result != kOk)
        return result;
    // The file is written before memory changes, so on failure both still hold the old document. A
    // change that edits nothing is written as well.
    if (!WriteThrough(file->path, FormatSettings(changed)))
        return kFileError;
    file->document = std::move(changed);
    return kOk;
}

std::int32_t SettingsStore::HandOut(const std::string& text, char* buffer, std::int32_t size,
                                    std::int32_t* needed) {
    // Takes effect once, even if the buffer is large enough. A call that fails before it has a
    // text to hand out does not use it up.
    if (m_forceTooSmall) {
        m_forceTooSmall = false;
        if (needed)
            *needed = m_forcedNeeded;
        return kBufferTooSmall;
    }
    // Texts are shorter than the largest file, so the size fits.
    const auto length = static_cast<std::int32_t>(text.size() + 1);
    // Set before the size test, so a caller can pass a null buffer, read the length and call
    // again. "abc" needs 4 bytes with its terminator.
    if (needed)
        *needed = length;
    if (!buffer || size < length)
        return kBufferTooSmall;
    std::memcpy(buffer, text.c_str(), static_cast<std::size_t>(length));
    return kOk;
}

std::int32_t SettingsStore::Open(const char* path, const char* version, const char* application,
                                 std::int32_t* handle) {
    // Handles start at 1, so 0 marks a failed open.
    if (handle)
        *handle = 0;
    if (!path || !version || !application || !handle)
        return kBadArgument;
    std::lock_guard lock(m_lock);
    // Comes after the argument check, so an open with a null argument does not use up the injected
    // failure.
    if (m_failNextOpen < 0) {
        std::int32_t result = m_failNextOpen;
        m_failNextOpen = 0;
        return result;
    }
    plat::WindowsPath parsed;
    // A path without components names a root, not a file.
    if (plat::ParseWindowsPath(plat::Utf8ToUtf16(path), parsed) != ERROR_SUCCESS ||
        parsed.components.empty())
        return kBadArgument;
    const std::u16string key = FileKey(parsed);
    std::shared_ptr<File> file;
    // Files are matched by key, and handles with equal keys hold the same File, so it does not
    // matter which match is taken.
    for (auto& [open, other] : m_handles)
        if (other->key == key)
            file = other;
    if (!file) {
        // The new File enters m_handles at the very end, so the failing returns below leave no
        // trace.
        file = std::make_shared<File>();
        file->path = parsed.ToString();
        file->key = key;
        std::string bytes;
        std::int32_t read = ReadWholeFile(file->path, bytes);
        if (read == kNoSuchItem) {
            // A new file, in a folder that must exist.
            plat::WindowsPath folder = parsed;
            folder.components.pop_back();
            // Nothing is created yet; this makes a bad folder fail at the open rather than at the
            // first change.
            DWORD attributes = GetFileAttributesW(folder.ToString().c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
                return kFileError;
            file->document.version = version;
            file->document.application = application;
        } else if (read != kOk) {
            return read;
        } else if (auto document = ParseSettings(bytes)) {
            file->document = std::move(*document);
            // An empty file has no version or application of its own, so it takes the caller's.
            // For a file with content, those two arguments are ignored.
            if (bytes.empty()) {
                file->document.version = version;
                file->document.application = application;
            }
        } else {
            return kNotSettings;
        }
    }
    // Skips numbers still in use. A closed number is not handed out again at once: open, close,
    // open gives 1 and then 2.
    while (m_handles.count(m_nextHandle) || m_nextHandle <= 0)
        m_nextHandle = m_nextHandle <= 0 ? 1 : m_nextHandle + 1;
    *handle = m_nextHandle++;
    m_handles.emplace(*handle, std::move(file));
    return kOk;
}

std::int32_t SettingsStore::Write(std::int32_t handle) {
    std::lock_guard lock(m_lock);
    // The empty change makes Update write the document as it stands, which also creates a file
    // that did not exist yet.
    return Update(handle, [](SettingsDocument&) { return kOk; });
}

std::int32_t SettingsStore::Close(std::int32_t handle) {
    std::lock_guard lock(m_lock);
    // The File is freed with the last handle that shares it. Nothing needs saving here, since
    // changes were written when they were made.
    return m_handles.erase(handle) ? kOk : kBadArgument;
}

bool SettingsStore::NodeExists(std::int32_t handle, const char* node) {
    std::lock_guard lock(m_lock);
    File* file = Find(handle);
    if (!file || !node)
        return false;
    const std::string_view name = node;
    if (name.empty())
        return true;
    // Node "a" is found through the key "a" or "a/b", but not through "ab", because the character
    // after the name must be a slash.
    for (const auto& [key, value] : file->document.values)
        if (key == name || (key.size() > name.size() && key.compare(0, name.size(), name) == 0 &&
                            key[name.size()] == '/'))
            return true;
    return FindName(file->document.arrays, name) != file->document.arrays.end();
}

std::int32_t SettingsStore::GetInt(std::int32_t handle, const char* key, std::int32_t defaultValue,
                                   std::int32_t* value) {
    // Set before the checks, so even an unknown handle leaves the caller with the default.
    if (value)
        *value = defaultValue;
    std::lock_guard lock(m_lock);
    File* file = Find(handle);
    if (!file || !key || !value)
        return kBadArgument;
    auto found = FindName(file->document.values, key);
    if (found == file->document.values.end())
        return kOk;
    return ParseInt(found->second, *value) ? kOk : kNotANumber;
}

std::int32_t SettingsStore::SetInt(std::int32_t handle, const char* key, std::int32_t value) {
    if (!key || !*key)
        return kBadArgument;
    std::lock_guard lock(m_lock);
    return Update(handle, [&](SettingsDocument& document) {
        // Numbers are stored as text, so a 7 set here reads back as "7" through GetText.
        SetValue(document, key, std::to_string(value));
        return kOk;
    });
}

std::int32_t SettingsStore::GetText(std::int32_t handle, const char* key, const char* defaultText,
                                    char* buffer, std::int32_t size, std::int32_t* needed) {
    std::lock_guard lock(m_lock);
    File* file = Find(handle);
    if (!file || !key || size < 0)
        return kBadArgument;
    auto found = FindName(file->document.values, key);
    if (found != file->document.values.end())
        return HandOut(found->second, buffer, size, needed);
    // A null default counts as an empty text and needs 1 byte.
    return HandOut(defaultText ? defaultText : "", buffer, size, needed);
}

std::int32_t SettingsStore::SetText(std::int32_t handle, const char* key, const char* text) {
    // Limits one text to half the largest file size before it is copied.
    if (!key || !*key || !text || std::strlen(text) > kMaxFileSize / 2)
        return kBadArgument;
    std::lock_guard lock(m_lock);
    return Update(handle, [&](SettingsDocument& document) {
        SetValue(document, key, text);
        return kOk;
    });
}

std::int32_t SettingsStore::KeyCount(std::int32_t handle, const char* section,
                                     std::int32_t* count) {
    if (count)
        *count = 0;
    std::lock_guard lock(m_lock);
    File* file = Find(handle);
    if (!file || !section || !count)
        return kBadArgument;
    std::string_view name;
    // Each match adds 1, as the bool converts to a number.
    for (const auto& entry : file->document.values)
        *count += InSection(entry.first, section, name);
    return kOk;
}

std::int32_t SettingsStore::KeyNameAt(std::int32_t handle, const char* section, std::int32_t index,
                                      char* buffer, std::int32_t size, std::int32_t* needed) {
    std::lock_guard lock(m_lock);
    File* file = Find(handle);
    if (!file || !section || index < 0 || size < 0)
        return kBadArgument;
    std::string_view name;
    // index counts down just on keys in the section. With a/x, b, a/y and index 1 in "a", a/x
    // lowers it to 0, b is skipped and a/y is handed out.
    for (const auto& entry : file->document.values)
        if (InSection(entry.first, section, name) && index-- == 0)
            return HandOut(std::string(name), buffer, size, needed);
    return kNoSuchItem;
}

std::int32_t SettingsStore::ArrayCount(std::int32_t handle, const char* array,
                                       std::int32_t* count) {
    if (count)
        *count = 0;
    std::lock_guard lock(m_lock);
    File* file = Find(handle);
    if (!file || !array || !count)
        return kBadArgument;
    auto found = FindName(file->document.arrays, array);
    if (found != file->document.arrays.end())
        *count = static_cast<std::int32_t>(found->second.size());
    return kOk;
}

std::int32_t SettingsStore::SetArrayCount(std::int32_t handle, const char* array,
                                          std::int32_t count) {
    if (!array || !*array || count < 0 || count > kMaxArrayCount)
        return kBadArgument;
    std::lock_guard lock(m_lock);
    return Update(handle, [&](SettingsDocument& document) {
        auto found = FindName(document.arrays, array);
        // An array is removed rather than kept empty, so NodeExists stops finding it. Removing a
        // missing array succeeds.
        if (count == 0) {
            if (found != document.arrays.end())
                document.arrays.erase(found);
        } else if (found != document.arrays.end()) {
            // From 3 items, a count of 5 adds two empty texts and a count of 2 drops the last.
            found->second.resize(static_cast<std::size_t>(count));
        } else {
            document.arrays.emplace_back(array, std::vector<std::string>(std::size_t(count)));
        }
        return kOk;
    });
}

std::int32_t SettingsStore::ArrayItemAt(std::int32_t handle, const char* array, std::int32_t index,
                                        char* buffer, std::int32_t size, std::int32_t* needed) {
    std::lock_guard lock(m_lock);
    File* file = Find(handle);
    if (!file || !array || index < 0 || size < 0)
        return kBadArgument;
    auto found = FindName(file->document.arrays, array);
    // index is known to be non-negative here, so the cast cannot turn it into a huge number.
    if (found == file->document.arrays.end() ||
        static_cast<std::size_t>(index) >= found->second.size())
        return kNoSuchItem;
    return HandOut(found->second[std::size_t(index)], buffer, size, needed);
}

std::int32_t SettingsStore::SetArrayItemAt(std::int32_t handle, const char* array,
                                           std::int32_t index, const char* text) {
    if (!array || !*array || index < 0 || !text || std::strlen(text) > kMaxFileSize / 2)
        return kBadArgument;
    std::lock_guard lock(m_lock);
    return Update(handle, [&](SettingsDocument& document) {
        auto found = FindName(document.arrays, array);
        if (found == document.arrays.end()) {
            // A missing array counts as having 0 items, so the one valid index is 0, which creates
            // it.
            if (index != 0)
                return kNoSuchItem;
            document.arrays.emplace_back(array, std::vector<std::string>{text});
            return kOk;
        }
        std::vector<std::string>& items = found->second;
        // With 3 items, 0 to 2 replace, 3 appends and 4 fails. A full array of 65536 items still
        // allows replacing but not appending.
        if (static_cast<std::size_t>(index) > items.size() ||
            (std::size_t(index) == items.size() && index >= kMaxArrayCount))
            return kNoSuchItem;
        if (std::size_t(index) == items.size())
            items.emplace_back(text);
        else
            items[std::size_t(index)] = text;
        return kOk;
    });
}

std::int32_t SettingsStore::RemoveArrayItemAt(std::int32_t handle, const char* array,
                                              std::int32_t index) {
    if (!array || index < 0)
        return kBadArgument;
    std::lock_guard lock(m_lock);
    return Update(handle, [&](SettingsDocument& document) {
        auto found = FindName(document.arrays, array);
        if (found == document.arrays.end() ||
            static_cast<std::size_t>(index) >= found->second.size())
            return kNoSuchItem;
        // Later items move down by one, so a caller removing several should go from the highest
        // index to the lowest.
        found->second.erase(found->second.begin() + index);
        if (found->second.empty())
            document.arrays.erase(found);
        return kOk;
    });
}

void SettingsStore::Reset() {
    std::lock_guard lock(m_lock);
    // Closes the documents without touching their files; handles given out earlier become unknown,
    // though numbering from 1 can make the same numbers valid again.
    m_handles.clear();
    m_nextHandle = 1;
    m_failNextOpen = 0;
    m_forceTooSmall = false;
    m_forcedNeeded = 0;
}

void SettingsStore::FailNextOpen(std::int32_t result) {
    std::lock_guard lock(m_lock);
    // Zero or a positive number cancels a pending failure, because Open acts on negative values.
    m_failNextOpen = result < 0 ? result : 0;
}

void SettingsStore::AnswerTooSmall(std::int32_t needed) {
    std::lock_guard lock(m_lock);
    m_forceTooSmall = true;
    m_forcedNeeded = needed;
}

} // namespace brannet
