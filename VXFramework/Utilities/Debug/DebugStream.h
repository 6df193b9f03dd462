// The framework's debug log. Two process-wide output streams, one narrow and one wide, live in
// the debug-output settings object; their buffer delivers every flushed piece of text either to
// the debugger output (OutputDebugStringA/W) or, once a port above 0 is set, as one UDP datagram
// to a host (by default the local computer's own address). Start-up options set the port and
// host (SetDebugTarget) or open a console for the standard streams (CreateDebugConsole).
//
// The wide stream is on wchar_t, the standard library's wide character: its text leaves as UTF-16
// for the debugger and as UTF-8 in datagrams. Nothing here is locked: a stream is written by one
// thread at a time.
#pragma once

#include <ostream>
#include <sstream>
#include <string>

// A string buffer that hands its text on at every sync and never holds more than 1,023
// characters from bulk writes.
template <class CharT>
class basic_debugbuf : public std::basic_stringbuf<CharT> {
public:
    basic_debugbuf() : std::basic_stringbuf<CharT>(std::ios_base::out) {}
    // Delivers pending text.
    ~basic_debugbuf() override;

protected:
    std::streamsize xsputn(const CharT* text, std::streamsize count) override;
    int sync() override;
};

// An output stream on its own basic_debugbuf.
template <class CharT>
class basic_dostream : public std::basic_ostream<CharT> {
public:
    basic_dostream();
    // Destroys the buffer, which delivers what is pending, then the stream.
    ~basic_dostream() override;
    basic_dostream(const basic_dostream&) = delete;
    basic_dostream& operator=(const basic_dostream&) = delete;

private:
    basic_debugbuf<CharT>* m_buffer;
};

extern template class basic_debugbuf<char>;
extern template class basic_debugbuf<wchar_t>;
extern template class basic_dostream<char>;
extern template class basic_dostream<wchar_t>;

// The debug-output settings; the process has one, built before main and destroyed at exit.
struct DebugOutputSettings {
    DebugOutputSettings();
    // Delivers what the streams hold while the host and port still exist.
    ~DebugOutputSettings();
    DebugOutputSettings(const DebugOutputSettings&) = delete;
    DebugOutputSettings& operator=(const DebugOutputSettings&) = delete;

    // Gives the process a console with a screen buffer of 500 lines, makes the standard streams
    // unbuffered and points the current streams at std::cerr and std::wcerr.
    void CreateDebugConsole();

    basic_dostream<char> debugStream;
    basic_dostream<wchar_t> wideDebugStream;
    std::ostream* currentStream;
    std::wostream* currentWideStream;
    std::string host; // empty: the local computer
    int port = -1;    // above 0: datagrams instead of the debugger output
};

DebugOutputSettings& GetDebugOutputSettings();

// CreateDebugConsole on the process's settings.
void CreateDebugConsole();

// Stores the host when one is given (null keeps the previous one) and always the port.
void SetDebugTarget(const char* host, int port);

// Sends a NUL-terminated text as one datagram. The first call fixes the destination (the host,
// else the local computer, else the loopback address, and the port), creates the socket and sends
// a banner of three datagrams; later hosts and ports change nothing. While no socket could be
// made, every call tries again. Every failure is silent.
void SendDebugDatagram(const char* host, int port, const char* text);
