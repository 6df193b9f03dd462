// A key offered to a window's hot-key table of 100 bindings (60 virtual keys with modifiers, 40
// characters), as a key that no control handled reaches it: a miss (the whole table searched) and
// a hit on the binding found last, whose command is posted to the window's queue through its
// posting receiver and delivered. Thread CPU nanoseconds per key (ns_per_key), heap calls per key
// once warm (heap_calls; 0 with notification pooling on), and x_post: the floor, posting and
// delivering the same notification without a table, in the same run, divided by the time per key.
#include "bench/HeapCalls.h"
#include "bench/MemcpyNanoseconds.h"

#include "VXFramework/Notification/NotificationCenter.h"
#include "VXFramework/System/HotKeys.h"
#include "VXFramework/System/KeyNames.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

using bench::HeapCalls;
using Text = VX::StringT<WCHAR, char>;

struct Table {
    VX::RCPtr<VX::LNotificationCenter> queue = VX::LNotificationCenter::Create(u"HotKeyBench");
    VX::RCPtr<VX::LGlobalHotKeyManager> keys =
        VX::LGlobalHotKeyManager::Create(queue->GetPostingReceiver());
    VX::KeyCode last;

    Table() {
        static const char* const kModifiers[] = {"", "Ctrl+", "Shift+", "Ctrl+Shift+", "Alt+"};
        VX::LStringTable::Entries entries;
        for (int i = 0; i < 100; ++i) {
            std::string value;
            if (i < 60)
                value = std::string(kModifiers[i % 5]) + "VKEY_F" + std::to_string(1 + i / 5);
            else
                value = std::string(i % 2 ? "Alt+" : "") + "[" + std::to_string(33 + i) + "]";
            const std::string name = "GHK.Command" + std::to_string(i);
            entries.emplace(Text(name.c_str()), Text(value.c_str()));
        }
        keys->LoadHotKeys(VX::LStringTable::Create(entries), u"GHK");
        // The binding visited last: the last key of the command with the highest ID.
        const WCHAR* highest = nullptr;
        for (const auto& [name, value] : entries) {
            VX::KeyCode key = VX::ParseKeyCode(value);
            const WCHAR* id = keys->FindCommandID(key);
            if (id > highest) {
                highest = id;
                last = key;
            }
        }
    }
    ~Table() { queue->Shutdown(); }
};

// Nanoseconds of thread CPU time per post and delivery of the notification, without a table.
double PostNanoseconds(Table& table, const WCHAR* id, benchmark::IterationCount iterations) {
    VX::RCPtr<VX::LNotificationReceiver> receiver = table.queue->GetPostingReceiver();
    const auto start = ThreadCpuClock::now();
    for (benchmark::IterationCount i = 0; i < iterations; ++i) {
        receiver->ReceiveNotification(nullptr, VX::CreateNotification(id, nullptr));
        table.queue->ProcessPendingNotifications(false);
    }
    return std::chrono::duration<double, std::nano>(ThreadCpuClock::now() - start).count() /
           static_cast<double>(iterations);
}

// Arg 0: a key no command is bound to; 1: the binding found last.
void HandleKey100(benchmark::State& state) {
    VX::SetNotificationPooling(true);
    Table table;
    const bool hit = state.range(0) != 0;
    const VX::KeyCode key = hit ? table.last : VX::ParseKeyCode(u"Ctrl+VKEY_F24");
    for (int i = 0; i < 8; ++i) {
        table.keys->HandleKey(key);
        table.queue->ProcessPendingNotifications(false);
    }
    HRESULT result = 0;
    const auto start = ThreadCpuClock::now();
    {
        HeapCalls calls(state);
        for (auto _ : state) {
            result = table.keys->HandleKey(key);
            table.queue->ProcessPendingNotifications(false);
        }
    }
    const double perKey =
        std::chrono::duration<double, std::nano>(ThreadCpuClock::now() - start).count() /
        static_cast<double>(state.iterations());
    if (result != (hit ? 0 : 1))
        state.SkipWithError("the key was not handled as expected");
    state.counters["ns_per_key"] = perKey;
    state.counters["x_post"] =
        PostNanoseconds(table, table.keys->FindCommandID(table.last), state.iterations()) / perKey;
    VX::SetNotificationPooling(false);
}
BENCHMARK(HandleKey100)->Arg(0)->Arg(1);

} // namespace
