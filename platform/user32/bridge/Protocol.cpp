/*
 * Turns the bridge's requests and replies into bytes and back, and refuses bytes that don't form a
 * valid message. A request is a fixed header followed by a body, either the names of a search or
 * the fields of a window operation; a reply is one fixed record. Writer and Reader handle the
 * numbers, low byte first. Decoding checks the header, then the exact length, then whether the
 * fields suit the operation, and gives nothing if one of these fails.
 */
#include "platform/user32/bridge/Protocol.h"

#include "platform/user32/Messages.h"

namespace plat::user::bridge {

namespace {

class Writer {
public:
    void U8(std::uint8_t v) { out_.push_back(v); }
    void U16(std::uint16_t v) { Bytes(v, 2); }
    void U32(std::uint32_t v) { Bytes(v, 4); }
    void U64(std::uint64_t v) { Bytes(v, 8); }
    // An absent text and an empty one both write length 0; the flags byte in EncodeRequest tells
    // them apart. "ab" becomes 02 00 61 00 62 00.
    void Text(const std::optional<std::u16string>& text) {
        U16(static_cast<std::uint16_t>(text ? text->size() : 0));
        if (text)
            for (char16_t unit : *text)
                U16(unit);
    }
    void Raw(const std::vector<std::uint8_t>& data) {
        out_.insert(out_.end(), data.begin(), data.end());
    }
    std::vector<std::uint8_t>& Out() { return out_; }

private:
    // Low byte first whatever the host's order: 0x1234 with count 2 gives 34 12.
    void Bytes(std::uint64_t v, int count) {
        for (int i = 0; i < count; ++i)
            out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::vector<std::uint8_t> out_;
};

// Reads little-endian numbers; any read past the end leaves it failed.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}
    std::uint64_t Bytes(size_t count) {
        // at_ never passes the size, so this subtraction can't wrap, whereas at_ + count could.
        // After one failure each later read gives 0, so a decoder can read a run of fields and
        // test once at the end.
        if (!ok_ || in_.size() - at_ < count) {
            ok_ = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (size_t i = 0; i < count; ++i)
            v |= std::uint64_t{in_[at_ + i]} << (8 * i);
        at_ += count;
        return v;
    }
    std::uint8_t U8() { return static_cast<std::uint8_t>(Bytes(1)); }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Bytes(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Bytes(4)); }
    std::uint64_t U64() { return Bytes(8); }
    std::optional<std::u16string> Text(bool present, size_t max) {
        const size_t length = U16();
        // The checks come before the string is allocated. A nonzero length on a text marked absent
        // is an error, not something to skip.
        if (!ok_ || length > max || (!present && length != 0) || in_.size() - at_ < 2 * length) {
            ok_ = false;
            return std::nullopt;
        }
        if (!present)
            return std::nullopt;
        std::u16string text(length, u'\0');
        for (char16_t& unit : text)
            unit = U16();
        return text;
    }
    std::vector<std::uint8_t> Raw(size_t count) {
        if (!ok_ || in_.size() - at_ < count) {
            ok_ = false;
            return {};
        }
        std::vector<std::uint8_t> data(in_.begin() + static_cast<std::ptrdiff_t>(at_),
                                       in_.begin() + static_cast<std::ptrdiff_t>(at_ + count));
        at_ += count;
        return data;
    }
    bool Ok() const { return ok_; }
    bool AtEnd() const { return ok_ && at_ == in_.size(); }

private:
    std::span<const std::uint8_t> in_;
    size_t at_ = 0;
    bool ok_ = true;
};

// Depends on the order of Op: an operation numbered outside Send to ThreadProcessId is refused by
// DecodeHeader, apart from Find, which it tests separately.
bool IsWindowOp(std::uint16_t op) {
    return op >= static_cast<std::uint16_t>(Op::Send) &&
           op <= static_cast<std::uint16_t>(Op::ThreadProcessId);
}

// Whether the window operation's fields are those it may carry, every other one zero.
bool FieldsFit(const Request& r) {
    const bool copyData = r.op == Op::Send && r.message == WM_COPYDATA;
    const bool message = r.op == Op::Send || r.op == Op::Post;
    // Tested first because IsPointerFree refuses WM_COPYDATA. wParam must be 0 here: the sender's
    // window travels in senderWindow.
    if (copyData)
        return r.wParam == 0 && r.lParam == 0 && r.argument == 0 && r.data.size() <= kMaxCopyData;
    if (r.senderWindow || r.dataId || !r.data.empty())
        return false;
    if (message)
        return r.argument == 0 && IsPointerFree(r.message);
    if (r.message || r.wParam || r.lParam)
        return false;
    return r.op == Op::Show || r.argument == 0;
}

} // namespace

// The client asks this before sending and FieldsFit asks it again on arrival. An unlisted message
// below WM_USER is refused, so a new one has to be added here to cross.
bool IsPointerFree(UINT message) {
    if (message >= WM_USER)
        return true;
    if ((message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
        (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
        (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK))
        return true;
    switch (message) {
    case WM_NULL:
    case WM_MOVE:
    case WM_SIZE:
    case WM_ACTIVATE:
    case WM_ENABLE:
    case WM_CLOSE:
    case WM_SHOWWINDOW:
    case WM_ACTIVATEAPP:
    case WM_CANCELMODE:
    case WM_COMMAND:
    case WM_SYSCOMMAND:
    case WM_DISPLAYCHANGE:
        return true;
    default:
        return false;
    }
}

std::vector<std::uint8_t> EncodeRequest(const Request& r) {
    // Built apart because the header carries the body's length ahead of it. A window operation
    // takes 52 bytes plus its data, so 5 bytes of WM_COPYDATA give 57.
    Writer body;
    if (r.op == Op::Find) {
        body.U8(static_cast<std::uint8_t>((r.className ? 1 : 0) | (r.title ? 2 : 0)));
        body.Text(r.className);
        body.Text(r.title);
    } else {
        body.U64(r.window);
        body.U32(r.message);
        body.U64(r.wParam);
        body.U64(r.lParam);
        body.U32(static_cast<std::uint32_t>(r.argument));
        body.U64(r.senderWindow);
        body.U64(r.dataId);
        body.U32(static_cast<std::uint32_t>(r.data.size()));
        body.Raw(r.data);
    }
    Writer out;
    out.U32(kRequestMagic);
    out.U16(kVersion);
    out.U16(static_cast<std::uint16_t>(r.op));
    out.U32(r.senderProcess);
    out.U64(r.senderInstance);
    out.U32(static_cast<std::uint32_t>(body.Out().size()));
    out.Raw(body.Out());
    return std::move(out.Out());
}

std::optional<std::uint32_t> DecodeHeader(std::span<const std::uint8_t> header) {
    // The span may be a whole message or too short for a header; first() needs a count within it,
    // and a short one then fails in the reader.
    Reader in(header.first(std::min(header.size(), kHeaderSize)));
    const std::uint32_t magic = in.U32();
    const std::uint16_t version = in.U16();
    const std::uint16_t op = in.U16();
    in.U32();
    in.U64();
    const std::uint32_t length = in.U32();
    if (!in.Ok() || magic != kRequestMagic || version != kVersion ||
        (op != static_cast<std::uint16_t>(Op::Find) && !IsWindowOp(op)) || length > kMaxBody)
        return std::nullopt;
    return length;
}

std::optional<Request> DecodeRequest(std::span<const std::uint8_t> bytes) {
    const std::optional<std::uint32_t> length = DecodeHeader(bytes);
    if (!length || bytes.size() != kHeaderSize + *length)
        return std::nullopt;
    // Starts over at byte 0. DecodeHeader has already checked the operation, so the cast below
    // yields a known Op.
    Reader in(bytes);
    Request r;
    in.U32();
    in.U16();
    r.op = static_cast<Op>(in.U16());
    r.senderProcess = in.U32();
    r.senderInstance = in.U64();
    in.U32();
    if (r.op == Op::Find) {
        const std::uint8_t flags = in.U8();
        if (flags & ~3u)
            return std::nullopt;
        r.className = in.Text(flags & 1, kMaxClassUnits);
        r.title = in.Text(flags & 2, kMaxTitleUnits);
        return in.AtEnd() ? std::optional<Request>(std::move(r)) : std::nullopt;
    }
    r.window = in.U64();
    r.message = in.U32();
    r.wParam = in.U64();
    r.lParam = in.U64();
    r.argument = static_cast<std::int32_t>(in.U32());
    r.senderWindow = in.U64();
    r.dataId = in.U64();
    const std::uint32_t dataLength = in.U32();
    if (!in.Ok() || dataLength > kMaxCopyData)
        return std::nullopt;
    r.data = in.Raw(dataLength);
    // Trailing bytes are refused as well as missing ones, and so are values in fields the
    // operation doesn't use.
    if (!in.AtEnd() || !FieldsFit(r))
        return std::nullopt;
    return r;
}

// The length is the same for each reply, 4 + 4 + 8 + 8 + 8 + 4 + 4 = 40 bytes, so Exchange can
// read it without a length field.
std::vector<std::uint8_t> EncodeReply(const Reply& reply) {
    Writer out;
    out.U32(kReplyMagic);
    out.U32(reply.error);
    out.U64(static_cast<std::uint64_t>(reply.value));
    out.U64(reply.window);
    out.U64(reply.stamp);
    out.U32(reply.thread);
    out.U32(reply.process);
    return std::move(out.Out());
}

std::optional<Reply> DecodeReply(std::span<const std::uint8_t> bytes) {
    Reader in(bytes);
    Reply reply;
    const std::uint32_t magic = in.U32();
    reply.error = in.U32();
    reply.value = static_cast<std::int64_t>(in.U64());
    reply.window = in.U64();
    reply.stamp = in.U64();
    reply.thread = in.U32();
    reply.process = in.U32();
    // Missing bytes read as zeros and make AtEnd false, so the reads above need no checks of their
    // own.
    if (!in.AtEnd() || magic != kReplyMagic)
        return std::nullopt;
    return reply;
}

} // namespace plat::user::bridge
