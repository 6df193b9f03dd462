/*
 * Collects debug strings as UTF-16 in one mutex-guarded queue: both output functions go through
 * Write, and TakeDebugOutput empties it. A null text adds no entry, but an empty one does.
 */
#include "platform/win32/DebugOutput.h"

#include "platform/base/Utf16.h"

#include <deque>
#include <mutex>

namespace {

constexpr size_t kKept = 10'000;

struct Sink {
    std::mutex lock;
    std::deque<std::u16string> entries;
};

Sink& TheSink() {
    static Sink& sink = *new Sink;
    return sink;
}

void Write(std::u16string text) {
    Sink& sink = TheSink();
    std::lock_guard lock(sink.lock);
    // Dropping the oldest entry before adding keeps the queue at kKept or fewer.
    if (sink.entries.size() == kKept)
        sink.entries.pop_front();
    sink.entries.push_back(std::move(text));
}

} // namespace

void OutputDebugStringA(LPCSTR text) {
    if (text)
        Write(plat::Utf8ToUtf16(text));
}

void OutputDebugStringW(LPCWSTR text) {
    if (text)
        Write(std::u16string(plat::View(text)));
}

std::vector<std::u16string> plat::TakeDebugOutput() {
    Sink& sink = TheSink();
    std::lock_guard lock(sink.lock);
    std::vector<std::u16string> out(std::make_move_iterator(sink.entries.begin()),
                                    std::make_move_iterator(sink.entries.end()));
    // The moved-from strings are still in the queue, so it must be cleared before the lock ends.
    sink.entries.clear();
    return out;
}
