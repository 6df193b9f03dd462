// The IASIO methods of streaming, buffers, rates, clock selection, channel information, the
// control panel and the vendor extensions are not built yet. Each says so in the debugger output
// and refuses.
#include "asio/common/asio/LumenoDriver.h"
#include "platform/win32/DebugOutput.h"

#include <string>

namespace {

// The temporary string lives until the end of the full statement, so the pointer from c_str stays
// valid during the output call.
ASIOError NotImplemented(const char* method) {
    OutputDebugStringA((std::string("Lumeno: ") + method + " not implemented\n").c_str());
    return ASE_NotPresent;
}

} // namespace

// The method returns nothing, so the refusal code is dropped; the empty string keeps the host from
// reading an unset buffer.
void LumenoDriver::getDriverName(char* name) {
    NotImplemented("getDriverName");
    if (name)
        name[0] = '\0';
}

// The return value is a version, not an error code, so 0 stands in for the refusal.
std::int32_t LumenoDriver::getDriverVersion() {
    NotImplemented("getDriverVersion");
    return 0;
}

ASIOError LumenoDriver::start() {
    return NotImplemented("start");
}

// The outputs are left unwritten here, as in the other refusing queries, so a caller must test the
// result before reading them.
ASIOError LumenoDriver::getLatencies(std::int32_t*, std::int32_t*) {
    return NotImplemented("getLatencies");
}

ASIOError LumenoDriver::getBufferSize(std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*) {
    return NotImplemented("getBufferSize");
}

ASIOError LumenoDriver::canSampleRate(ASIOSampleRate) {
    return NotImplemented("canSampleRate");
}

ASIOError LumenoDriver::setSampleRate(ASIOSampleRate) {
    return NotImplemented("setSampleRate");
}

ASIOError LumenoDriver::setClockSource(std::int32_t) {
    return NotImplemented("setClockSource");
}

ASIOError LumenoDriver::getSamplePosition(ASIOSamples*, ASIOTimeStamp*) {
    return NotImplemented("getSamplePosition");
}

ASIOError LumenoDriver::getChannelInfo(ASIOChannelInfo*) {
    return NotImplemented("getChannelInfo");
}

ASIOError LumenoDriver::createBuffers(ASIOBufferInfo*, std::int32_t, std::int32_t, ASIOCallbacks*) {
    return NotImplemented("createBuffers");
}

ASIOError LumenoDriver::controlPanel() {
    return NotImplemented("controlPanel");
}

// Refuses whatever the selector, without touching the parameter block.
ASIOError LumenoDriver::future(std::int32_t, void*) {
    return NotImplemented("future");
}

// In ASIO this answer tells the host that the driver does not use the output-ready notification.
ASIOError LumenoDriver::outputReady() {
    return NotImplemented("outputReady");
}
