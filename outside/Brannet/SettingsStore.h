// SettingsStore: the state of the stand-in settings library for the process: the open files by
// handle, and what a test makes the library do (fail an open, ask for a larger buffer).
//
// Model: a handle (1, 2, ...) names an open settings file; every open of one path shares one
// document, read from the file when the first handle opened it. Every change is written through
// at once: the whole document to a temporary file beside it, which then replaces the file in one
// rename, so a value set is in the file when the call returns, whatever happens to the process
// after, and the file is always whole. A change that cannot be written is undone and fails. A
// file that is not a settings file, or that cannot be read, does not open, and stays untouched;
// a missing file opens empty (in an existing folder) and is created by the first change. The
// document is read once: changes another process makes to the file after the open are not seen,
// and the next change here writes the whole document over them.
//
// Keys name values; a key "a/b" is the value b of the section (node) a. Arrays are ordered lists
// of texts by name, apart from the values. Results: 0, or one of the negative codes below.
// Thread-safe: one lock around everything.
#pragma once

#include "outside/Brannet/SettingsText.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace brannet {

inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kBadArgument = -1; // null pointer, unknown handle, negative index
inline constexpr std::int32_t kBufferTooSmall = -2;
inline constexpr std::int32_t kFileError = -3;   // the file or its folder cannot be read or written
inline constexpr std::int32_t kNotSettings = -4; // the file is not a settings file
inline constexpr std::int32_t kNoSuchItem = -5;  // an index past the end
inline constexpr std::int32_t kNotANumber = -6;  // a stored value that is no 32-bit integer

// The most items an array may hold.
inline constexpr std::int32_t kMaxArrayCount = 1 << 16;

class SettingsStore {
public:
    // The library's one store.
    static SettingsStore& Instance();
    SettingsStore() = default;
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The library's operations; texts are UTF-8. A text is handed out as `needed` = its length
    // + 1 and, when buffer holds that many bytes, copied with its terminator; else -2.
    std::int32_t Open(const char* path, const char* version, const char* application,
                      std::int32_t* handle);
    std::int32_t Write(std::int32_t handle);
    std::int32_t Close(std::int32_t handle);
    // Whether a value or array has the name, or a value lies below it; "" is the root.
    bool NodeExists(std::int32_t handle, const char* node);
    // A missing key gives the default and 0; a value that is no number the default and -6.
    std::int32_t GetInt(std::int32_t handle, const char* key, std::int32_t defaultValue,
                        std::int32_t* value);
    std::int32_t SetInt(std::int32_t handle, const char* key, std::int32_t value);
    // A missing key gives the default text.
    std::int32_t GetText(std::int32_t handle, const char* key, const char* defaultText,
                         char* buffer, std::int32_t size, std::int32_t* needed);
    std::int32_t SetText(std::int32_t handle, const char* key, const char* text);
    // The keys directly in a section ("" for the keys outside any), in file order.
    std::int32_t KeyCount(std::int32_t handle, const char* section, std::int32_t* count);
    // The name of one of them within the section.
    std::int32_t KeyNameAt(std::int32_t handle, const char* section, std::int32_t index,
                           char* buffer, std::int32_t size, std::int32_t* needed);
    // A missing array has 0 items.
    std::int32_t ArrayCount(std::int32_t handle, const char* array, std::int32_t* count);
    // Cuts the array or fills it up with empty items; 0 removes it. At most kMaxArrayCount.
    std::int32_t SetArrayCount(std::int32_t handle, const char* array, std::int32_t count);
    std::int32_t ArrayItemAt(std::int32_t handle, const char* array, std::int32_t index,
                             char* buffer, std::int32_t size, std::int32_t* needed);
    // index = count appends an item.
    std::int32_t SetArrayItemAt(std::int32_t handle, const char* array, std::int32_t index,
                                const char* text);
    std::int32_t RemoveArrayItemAt(std::int32_t handle, const char* array, std::int32_t index);

    // What a test makes the library do. Forget every handle and injected behaviour.
    void Reset();
    // The next open answers result (negative) and does nothing else.
    void FailNextOpen(std::int32_t result);
    // The next call that hands out a text answers -2 with `needed` and writes nothing.
    void AnswerTooSmall(std::int32_t needed);

private:
    struct File {
        std::u16string path;
        // The path normalised and case folded: one file, whichever way it is spelt.
        std::u16string key;
        SettingsDocument document;
    };

    // The file of a handle; null for an unknown handle.
    File* Find(std::int32_t handle);
    // Applies change to a copy of the document and writes it through; the document changes
    // only when the file was written. change answers 0 to go on, else its failure.
    template <class Change>
    std::int32_t Update(std::int32_t handle, const Change& change);
    // Hands out text as the text calls do (or the forced -2).
    std::int32_t HandOut(const std::string& text, char* buffer, std::int32_t size,
                         std::int32_t* needed);

    std::mutex m_lock;
    std::int32_t m_nextHandle = 1;
    std::map<std::int32_t, std::shared_ptr<File>> m_handles;
    std::int32_t m_failNextOpen = 0;
    std::int32_t m_forcedNeeded = 0;
    bool m_forceTooSmall = false;
};

} // namespace brannet
