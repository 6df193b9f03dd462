/*
 * Collects what is written to the debug streams and passes it on at each flush. The buffer's sync
 * hands its text to the Deliver overload for its character type, which reads the port from the
 * shared settings each time and picks the debugger output or a datagram; a changed port therefore
 * counts from the next flush. The datagram sender keeps its own socket and destination, set up on
 * first use and then reused.
 */
#include "VXFramework/Utilities/Debug/DebugStream.h"

#include "VXFramework/Utilities/Storage/ConvertUTF.h"
#include "platform/win32/Console.h"
#include "platform/win32/DebugOutput.h"
#include "platform/win32/Winsock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

// The most characters a bulk write leaves in the buffer.
constexpr std::streamsize kPieceLength = 1023;

// UTF-32 (wchar_t on this platform) to UTF-16; code points beyond U+10FFFF become U+FFFD.
std::u16string ToUtf16(const std::wstring& text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        auto c = static_cast<char32_t>(w);
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else if (c <= 0x10FFFF) {
            // U+1F600 becomes 0xF600 after the subtraction; its upper bits 0x3D give 0xD83D and
            // its lower ten bits 0x200 give 0xDE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(u'\uFFFD');
        }
    }
    return out;
}

// UTF-16 to UTF-8, leniently; a text that ends inside a surrogate pair keeps what came before.
std::string ToUtf8(const std::u16string& text) {
    // Three bytes per unit is the worst case: a single unit needs at most three, and a surrogate
    // pair needs four for its two units. The converter moves target past the last byte written,
    // and the resize below cuts off the rest.
    std::string out(text.size() * 3, '\0');
    const WCHAR* source = text.data();
    BYTE* target = reinterpret_cast<BYTE*>(out.data());
    VX::ConvertUTF16ToUTF8(&source, text.data() + text.size(), &target,
                           reinterpret_cast<BYTE*>(out.data()) + out.size(), VX::LenientConversion);
    out.resize(static_cast<size_t>(target - reinterpret_cast<BYTE*>(out.data())));
    return out;
}

void SendText(const DebugOutputSettings& settings, const std::string& text) {
    SendDebugDatagram(settings.host.empty() ? nullptr : settings.host.c_str(), settings.port,
                      text.c_str());
}

void Deliver(const std::string& text) {
    const DebugOutputSettings& settings = GetDebugOutputSettings();
    if (settings.port <= 0)
        OutputDebugStringA(text.c_str());
    else
        SendText(settings, text);
}

void Deliver(const std::wstring& text) {
    const DebugOutputSettings& settings = GetDebugOutputSettings();
    std::u16string wide = ToUtf16(text);
    if (settings.port <= 0)
        OutputDebugStringW(wide.c_str());
    else
        SendText(settings, ToUtf8(wide));
}

// The datagram sender's state, set up by the first delivery with a port.
SOCKET g_socket = INVALID_SOCKET;
sockaddr_in g_destination{};
char g_destinationText[16] = "";

// Resolves the destination: the host, else the local computer's name, else the loopback address.
void ChooseDestination(const char* host, int port) {
    // Name lookups need Winsock to be started, so SendDebugDatagram calls WSAStartup first.
    hostent* entry = host ? gethostbyname(host) : nullptr;
    if (!entry) {
        char name[64];
        if (gethostname(name, 64) == 0)
            entry = gethostbyname(name);
    }
    const char* dotted = "127.0.0.1";
    in_addr address;
    if (entry && entry->h_addr_list && entry->h_addr_list[0]) {
        std::memcpy(&address, entry->h_addr_list[0], sizeof address);
        dotted = inet_ntoa(address);
    }
    // inet_ntoa returns a buffer that Winsock owns and may overwrite in a later call, so the text
    // is copied at once. The copy also serves the launch banner.
    std::snprintf(g_destinationText, sizeof g_destinationText, "%s", dotted);
    g_destination = sockaddr_in{};
    g_destination.sin_family = AF_INET;
    g_destination.sin_port = htons(static_cast<u_short>(port));
    g_destination.sin_addr.S_un.S_addr = inet_addr(g_destinationText);
}

DebugOutputSettings g_settings;

} // namespace

template <class CharT>
basic_debugbuf<CharT>::~basic_debugbuf() {
    // The base class would discard pending text without calling sync. The test avoids delivering
    // an empty piece.
    if (this->pptr() > this->pbase())
        sync();
}

// Fills the buffer up to 1,023 characters, delivers it and goes on. With 1,000 characters pending,
// a write of 2,000 puts in 23, delivers, puts in 1,023, delivers, and leaves the last 954 pending.
template <class CharT>
std::streamsize basic_debugbuf<CharT>::xsputn(const CharT* text, std::streamsize count) {
    std::streamsize taken = 0;
    while (taken < count) {
        if (this->pptr() - this->pbase() >= kPieceLength)
            sync();
        std::streamsize room =
            std::min(count - taken, kPieceLength - (this->pptr() - this->pbase()));
        std::streamsize put = std::basic_stringbuf<CharT>::xsputn(text + taken, room);
        // Without this exit the loop would never end once the base buffer takes nothing.
        if (put <= 0)
            break;
        taken += put;
    }
    return taken;
}

template <class CharT>
int basic_debugbuf<CharT>::sync() {
    // The text is copied out before the buffer is emptied. The result is 0 whatever becomes of the
    // delivery, so a lost message does not put the stream into a failed state.
    Deliver(std::basic_string<CharT>(this->pbase(), this->pptr()));
    this->str(std::basic_string<CharT>());
    return 0;
}

// A standard output stream does not own its buffer, so m_buffer remembers the one created here for
// the destructor, even if rdbuf is later pointed elsewhere.
template <class CharT>
basic_dostream<CharT>::basic_dostream()
    : std::basic_ostream<CharT>(new basic_debugbuf<CharT>),
      m_buffer(static_cast<basic_debugbuf<CharT>*>(this->rdbuf())) {}

template <class CharT>
basic_dostream<CharT>::~basic_dostream() {
    delete m_buffer;
}

// The member bodies are visible only here, so these instantiations supply the code that the
// header's extern templates promise. Another character type would need its own lines here and a
// Deliver overload.
template class basic_debugbuf<char>;
template class basic_debugbuf<wchar_t>;
template class basic_dostream<char>;
template class basic_dostream<wchar_t>;

DebugOutputSettings::DebugOutputSettings()
    : currentStream(&debugStream), currentWideStream(&wideDebugStream) {}

DebugOutputSettings::~DebugOutputSettings() {
    // Members are destroyed in reverse order, host before the streams, and Deliver reads the host.
    // Flushing here leaves the buffers empty, so their destructors have nothing left to deliver.
    debugStream.flush();
    wideDebugStream.flush();
}

void DebugOutputSettings::CreateDebugConsole() {
    AllocConsole();
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(output, &info);
    // Only the height changes; the width is the one just read.
    info.dwSize.Y = 500;
    SetConsoleScreenBufferSize(output, info.dwSize);
    // The console's standard handles are the process's own stdio here, so the streams stay
    // where they are and only lose their buffers.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::ios::sync_with_stdio(true);
    // Output through the current pointers now bypasses basic_debugbuf, while debugStream and
    // wideDebugStream go on delivering as before.
    currentStream = &std::cerr;
    currentWideStream = &std::wcerr;
}

DebugOutputSettings& GetDebugOutputSettings() {
    return g_settings;
}

void CreateDebugConsole() {
    g_settings.CreateDebugConsole();
}

void SetDebugTarget(const char* host, int port) {
    if (host)
        g_settings.host = host;
    // A port of 0 or below sends later flushes back to the debugger output.
    g_settings.port = port;
}

void SendDebugDatagram(const char* host, int port, const char* text) {
    if (g_socket == INVALID_SOCKET) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        ChooseDestination(host, port);
        g_socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (g_socket != INVALID_SOCKET) {
            // These calls re-enter this function, but g_socket is already valid, so they skip the
            // set-up and go straight to sending. The banner thus leaves before the caller's text.
            SendDebugDatagram(host, port, "*** APPLICATION Launched on ");
            SendDebugDatagram(host, port, g_destinationText);
            SendDebugDatagram(host, port, "***\n");
        }
    }
    // Checked after the set-up, so even an empty first text opens the socket and sends the banner.
    if (g_socket == INVALID_SOCKET || !text || !*text)
        return;
    if (sendto(g_socket, text, static_cast<int>(std::strlen(text)), 0,
               reinterpret_cast<const sockaddr*>(&g_destination),
               sizeof g_destination) == SOCKET_ERROR)
        WSAGetLastError(); // dropped
}
