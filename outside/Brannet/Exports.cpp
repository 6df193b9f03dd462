// The exports of the stand-in settings library: the fifteen functions the program binds (a
// reduced build leaves out DoesNodeExist) and the test control API of BrannetSim.h. Each
// function hands its call to the store and logs it with its result and out-values.
#include "VXFramework/System/Brannet.h"
#include "outside/Brannet/BrannetSim.h"
#include "outside/Brannet/SettingsStore.h"

#include <mutex>
#include <string>

#ifndef BRANNET_SIM_NAME
// A build may define its own name first; it must be a string literal or convert to std::string,
// since it is appended to the unload line and returned by BrannetSim_Name.
#define BRANNET_SIM_NAME "Brannet"
#endif

// C linkage keeps the plain function name for lookup by name, and default visibility exports it
// even when the library is built with hidden symbols.
#define BRANNET_EXPORT extern "C" __attribute__((visibility("default")))

using brannet::SettingsStore;

namespace {

SettingsStore& Store() {
    return SettingsStore::Instance();
}

// The sink of the call log; it logs the module's unload when the module goes.
class CallLog {
public:
    // Runs when the static log is destroyed, so a sink still set at that moment must be callable,
    // with its context alive. The mutex is a member and outlives this body, so Write can still
    // lock it.
    ~CallLog() { Write(std::string("unload ") + BRANNET_SIM_NAME); }

    // Both fields change under one lock, so Write cannot pair a new sink with an old context. A
    // null sink turns logging off.
    void SetSink(BrannetSimLogSink sink, void* context) {
        std::lock_guard lock(m_lock);
        m_sink = sink;
        m_context = context;
    }
    // The sink runs with the lock held, which keeps lines from several threads apart. It must not
    // call an export that logs or sets the sink, as the mutex is not recursive, and it must copy
    // the line if it wants to keep it.
    void Write(const std::string& line) {
        std::lock_guard lock(m_lock);
        if (m_sink)
            m_sink(m_context, line.c_str());
    }

private:
    std::mutex m_lock;
    BrannetSimLogSink m_sink = nullptr;
    void* m_context = nullptr;
};

CallLog theLog;

// Null comes out as (null) without quotes, so the log tells it from an empty text, which shows as
// "". Quotes inside the text are not escaped.
std::string Quoted(const char* text) {
    return text ? "\"" + std::string(text) + "\"" : "(null)";
}

std::string Number(std::int32_t value) {
    return std::to_string(value);
}

// The leading space lets the pieces be appended directly: a count of 3 gives " count=3". A null
// pointer adds nothing.
std::string Out(const char* name, const std::int32_t* value) {
    return value ? std::string(" ") + name + "=" + Number(*value) : std::string();
}

// The call's result, logged with its arguments and what it hands out.
std::int32_t Logged(const char* entry, const std::string& arguments, std::int32_t result,
                    const std::string& out = {}) {
    // CloseIniFile on handle 1 with flag 0 logs "CloseIniFile(1, 0) -> 0". The result is returned
    // unchanged, so an export can end with this call.
    theLog.Write(std::string(entry) + "(" + arguments + ") -> " + Number(result) + out);
    return result;
}

// The text handed out, when the call succeeded.
std::string TextOut(std::int32_t result, const char* buffer, const std::int32_t* needed) {
    // The size is logged on failure too, but the text just on 0, because the buffer is not filled
    // otherwise. For "abc", a 2-byte buffer logs "-> -2 needed=4" and a 4-byte one "-> 0 needed=4
    // text="abc"".
    std::string out = Out("needed", needed);
    if (result == 0 && buffer)
        out += " text=" + Quoted(buffer);
    return out;
}

// The signatures the program binds.
template <class Expected, class Actual>
constexpr bool kSame = std::is_same_v<Expected, Actual>;

} // namespace

BRANNET_EXPORT std::int32_t OpenIniFile(const char* path, const char* version,
                                        const char* applicationName, std::int32_t* handle) {
    // The store is called in its own statement because Out reads the handle it sets. Arguments of
    // one call are evaluated in no fixed order, so nesting it could log the handle from before the
    // open. The other exports with out-values do the same.
    std::int32_t result = Store().Open(path, version, applicationName, handle);
    return Logged("OpenIniFile",
                  Quoted(path) + ", " + Quoted(version) + ", " + Quoted(applicationName), result,
                  Out("handle", handle));
}

BRANNET_EXPORT std::int32_t WriteIniFile(std::int32_t handle) {
    // There are no out-values here, so the store call can sit among the arguments: they are all
    // evaluated before Logged writes the line.
    return Logged("WriteIniFile", Number(handle), Store().Write(handle));
}

BRANNET_EXPORT std::int32_t CloseIniFile(std::int32_t handle, std::int32_t flag) {
    // The flag is logged but does not reach the store, so it has no effect on the close.
    return Logged("CloseIniFile", Number(handle) + ", " + Number(flag), Store().Close(handle));
}

#ifndef BRANNET_SIM_NO_DOES_NODE_EXIST
BRANNET_EXPORT bool DoesNodeExist(std::int32_t handle, const char* node) {
    bool exists = Store().NodeExists(handle, node);
    // The bool becomes 1 or 0 in the log; here 1 means the node was found, unlike the other
    // exports, where 0 is success.
    Logged("DoesNodeExist", Number(handle) + ", " + Quoted(node), exists);
    return exists;
}
// This check stays inside the condition, since a reduced build has no function to take the address
// of.
static_assert(kSame<VX::BrannetExports::DoesNodeExist, decltype(&DoesNodeExist)>);
#endif

BRANNET_EXPORT std::int32_t GetIniValueInt(std::int32_t handle, const char* key,
                                           std::int32_t defaultValue, std::int32_t* value) {
    // The store puts the default into value before it checks anything else, so the log shows a
    // value even when the result is negative.
    std::int32_t result = Store().GetInt(handle, key, defaultValue, value);
    return Logged("GetIniValueInt",
                  Number(handle) + ", " + Quoted(key) + ", " + Number(defaultValue), result,
                  Out("value", value));
}

BRANNET_EXPORT std::int32_t SetIniValueInt(std::int32_t handle, const char* key,
                                           std::int32_t value) {
    return Logged("SetIniValueInt", Number(handle) + ", " + Quoted(key) + ", " + Number(value),
                  Store().SetInt(handle, key, value));
}

BRANNET_EXPORT std::int32_t GetIniValueStr(std::int32_t handle, const char* key,
                                           const char* defaultText, char* buffer,
                                           std::int32_t bufferSize, std::int32_t* needed) {
    std::int32_t result = Store().GetText(handle, key, defaultText, buffer, bufferSize, needed);
    return Logged("GetIniValueStr",
                  Number(handle) + ", " + Quoted(key) + ", " + Quoted(defaultText) +
                      ", size=" + Number(bufferSize),
                  result, TextOut(result, buffer, needed));
}

BRANNET_EXPORT std::int32_t SetIniValueStr(std::int32_t handle, const char* key, const char* text) {
    return Logged("SetIniValueStr", Number(handle) + ", " + Quoted(key) + ", " + Quoted(text),
                  Store().SetText(handle, key, text));
}

BRANNET_EXPORT std::int32_t GetKeyCount(std::int32_t handle, const char* section,
                                        std::int32_t* count) {
    std::int32_t result = Store().KeyCount(handle, section, count);
    return Logged("GetKeyCount", Number(handle) + ", " + Quoted(section), result,
                  Out("count", count));
}

BRANNET_EXPORT std::int32_t GetKeyNameAt(std::int32_t handle, const char* section,
                                         std::int32_t index, char* buffer, std::int32_t bufferSize,
                                         std::int32_t* needed) {
    // An index past the end fails before the store sets needed, so the log then shows what the
    // caller had put there.
    std::int32_t result = Store().KeyNameAt(handle, section, index, buffer, bufferSize, needed);
    return Logged("GetKeyNameAt",
                  Number(handle) + ", " + Quoted(section) + ", " + Number(index) +
                      ", size=" + Number(bufferSize),
                  result, TextOut(result, buffer, needed));
}

BRANNET_EXPORT std::int32_t GetArrayCount(std::int32_t handle, const char* array,
                                          std::int32_t* count) {
    std::int32_t result = Store().ArrayCount(handle, array, count);
    return Logged("GetArrayCount", Number(handle) + ", " + Quoted(array), result,
                  Out("count", count));
}

BRANNET_EXPORT std::int32_t SetArrayCount(std::int32_t handle, const char* array,
                                          std::int32_t count) {
    return Logged("SetArrayCount", Number(handle) + ", " + Quoted(array) + ", " + Number(count),
                  Store().SetArrayCount(handle, array, count));
}

BRANNET_EXPORT std::int32_t GetArrayItemAt(std::int32_t handle, const char* array,
                                           std::int32_t index, char* buffer,
                                           std::int32_t bufferSize, std::int32_t* needed) {
    std::int32_t result = Store().ArrayItemAt(handle, array, index, buffer, bufferSize, needed);
    return Logged("GetArrayItemAt",
                  Number(handle) + ", " + Quoted(array) + ", " + Number(index) +
                      ", size=" + Number(bufferSize),
                  result, TextOut(result, buffer, needed));
}

BRANNET_EXPORT std::int32_t SetArrayItemAt(std::int32_t handle, const char* array,
                                           std::int32_t index, const char* text) {
    return Logged("SetArrayItemAt",
                  Number(handle) + ", " + Quoted(array) + ", " + Number(index) + ", " +
                      Quoted(text),
                  Store().SetArrayItemAt(handle, array, index, text));
}

BRANNET_EXPORT std::int32_t RemoveArrayItemAt(std::int32_t handle, const char* array,
                                              std::int32_t index) {
    return Logged("RemoveArrayItemAt", Number(handle) + ", " + Quoted(array) + ", " + Number(index),
                  Store().RemoveArrayItemAt(handle, array, index));
}

namespace {
namespace E = VX::BrannetExports;
// C names carry no parameter types, so binding by name would not notice a changed signature. These
// checks stop the build instead; a new export needs its own line.
static_assert(kSame<E::OpenIniFile, decltype(&OpenIniFile)>);
static_assert(kSame<E::WriteIniFile, decltype(&WriteIniFile)>);
static_assert(kSame<E::CloseIniFile, decltype(&CloseIniFile)>);
static_assert(kSame<E::GetIniValueInt, decltype(&GetIniValueInt)>);
static_assert(kSame<E::SetIniValueInt, decltype(&SetIniValueInt)>);
static_assert(kSame<E::GetIniValueStr, decltype(&GetIniValueStr)>);
static_assert(kSame<E::SetIniValueStr, decltype(&SetIniValueStr)>);
static_assert(kSame<E::GetKeyCount, decltype(&GetKeyCount)>);
static_assert(kSame<E::GetKeyNameAt, decltype(&GetKeyNameAt)>);
static_assert(kSame<E::GetArrayCount, decltype(&GetArrayCount)>);
static_assert(kSame<E::SetArrayCount, decltype(&SetArrayCount)>);
static_assert(kSame<E::GetArrayItemAt, decltype(&GetArrayItemAt)>);
static_assert(kSame<E::SetArrayItemAt, decltype(&SetArrayItemAt)>);
static_assert(kSame<E::RemoveArrayItemAt, decltype(&RemoveArrayItemAt)>);
// The program's header and the store each define this code, and both must stay equal for a caller
// to recognise a buffer that is too small.
static_assert(E::kBufferTooSmall == brannet::kBufferTooSmall);
} // namespace

// The text is a literal inside the module: the caller must not free it or use it after the module
// is unloaded.
BRANNET_EXPORT const char* BrannetSim_Name() {
    return BRANNET_SIM_NAME;
}

BRANNET_EXPORT void BrannetSim_SetLogSink(BrannetSimLogSink sink, void* context) {
    theLog.SetSink(sink, context);
}

// The control calls are not logged themselves, and a reset leaves the log sink in place.
BRANNET_EXPORT void BrannetSim_Reset() {
    Store().Reset();
}

// The injected failure shows up in the log as the result of the OpenIniFile call that receives it.
BRANNET_EXPORT void BrannetSim_FailNextOpen(std::int32_t result) {
    Store().FailNextOpen(result);
}

BRANNET_EXPORT void BrannetSim_AnswerTooSmall(std::int32_t needed) {
    Store().AnswerTooSmall(needed);
}
