/*
 * Keeps a client's generation and running flag. The generation is atomic because GetGeneration
 * reads it without the lock, while running is read and changed under it.
 */
#include "driver/midi/MidiStreamClient.h"

#include "driver/QueuedLock.h"
#include "driver/midi/MidiClientManager.h"

MidiStreamClient::MidiStreamClient(MidiClientManager* manager, ULONG port, LONG generation,
                                   bool external)
    : generation(generation), port(port), external(external), manager(manager) {
    KeInitializeSpinLock(&lock);
}

MidiStreamClient::~MidiStreamClient() {
    Reset();
}

bool MidiStreamClient::IsRunning() {
    QueuedLock guard(lock);
    return running != 0;
}

void MidiStreamClient::SetRunning(bool run) {
    QueuedLock guard(lock);
    running = run ? 1 : 0;
}

void MidiStreamClient::CopyPortList() {
    // The manager fills a whole configuration, of which only the generation is kept; the client's
    // port number stays as it was.
    MidiConfig config;
    manager->GetPortList(&config);
    generation.store(config.generation, std::memory_order_release);
}

void MidiStreamClient::Reset() {
    QueuedLock guard(lock);
    generation.store(-1, std::memory_order_release);
    magic = 0;
    running = 0;
}
