/*
 * Encodes network messages into packets and decodes them again with strict checks. A packet is a
 * row of messages, each a kind byte, a varint length and a body whose fields start with a type
 * byte. One io() template per message names its fields, and running it with Writer or Reader gives
 * the two directions. decode_any() splits a packet and hands each body to a Reader that remembers
 * its first error. StreamsWriter builds one message kind by hand, and the checks at the end walk
 * value lists without building them.
 */
#include "platform/wire/wire.h"

#include <array>
#include <cmath>
#include <cstring>
#include <utility>

// [SECTION] field archives   [SECTION] message fields   [SECTION] packets   [SECTION] payload checks

namespace quellmir::platform::wire {

namespace msg = net::msg;

namespace {

// Highest member of each enumeration that travels; a byte above it is a BadValue.
constexpr uint8_t kMaxLobbyType = static_cast<uint8_t>(net::LobbyType::Default);
// These limits follow the last member by name, so a member added after it is refused by the Reader
// until its constant is moved on.
constexpr uint8_t kMaxRule = static_cast<uint8_t>(net::OwnershipRule::Takeover);
constexpr uint8_t kMaxTarget = static_cast<uint8_t>(net::CallTarget::Master);
constexpr uint8_t kMaxCause = static_cast<uint8_t>(net::DisconnectCause::ServerShutdown);
constexpr uint8_t kMaxOperation = static_cast<uint8_t>(msg::Operation::Rejoin);
constexpr int32_t kMaxErrorCode = static_cast<int32_t>(net::ErrorCode::NotReady);
constexpr uint8_t kMaxRefusal = static_cast<uint8_t>(Refusal::OutOfState);

// Also called with a byte taken straight from a packet, which may match no member; the return
// after the switch covers that.
std::string_view type_name(FieldType t) {
    switch (t) {
        case FieldType::Bool: return "bool";
        case FieldType::U8: return "u8";
        case FieldType::I32: return "i32";
        case FieldType::Str: return "str";
        case FieldType::Bytes: return "bytes";
        case FieldType::Vec3: return "vec3";
        case FieldType::Quat: return "quat";
        case FieldType::List: return "list";
    }
    return "unknown";
}

// Seven bits per byte, lowest first, with the top bit set while more follow. 300 becomes 0xAC
// 0x02, and 0 is still one byte. A 32-bit value takes at most five.
void put_varint(std::string& o, uint32_t v) {
    while (v >= 0x80) {
        o.push_back(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    o.push_back(static_cast<char>(v));
}

// Shifts fix the order as lowest byte first whatever the machine's own order: 1 is written as 01
// 00 00 00.
void put_u32(std::string& o, uint32_t v) {
    char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                 static_cast<char>(v >> 24)};
    o.append(b, 4);
}

// Copies the bit pattern, so any float is written exactly; it is the Reader that refuses values
// that are not finite.
void put_f32(std::string& o, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    put_u32(o, bits);
}

// [SECTION] field archives
// One io() per message lists its fields once; the Writer and the Reader walk the same list,
// so an encoder and a decoder of one kind cannot disagree on order or type.

const Limits kDefaultLimits{};

// The encoding half of the archive pair. Its methods take the same arguments as the Reader's so
// that io() compiles with both, which is why they accept non-const references and limits. The
// limits are not applied here: they are enforced when the packet is read. A new field type needs a
// method in both structs.
struct Writer {
    std::string& o;
    const Limits& lim = kDefaultLimits;

    void tag(FieldType t) { o.push_back(static_cast<char>(t)); }
    void boolean(bool& v) {
        tag(FieldType::Bool);
        o.push_back(v ? 1 : 0);
    }
    void u8(uint8_t& v) {
        tag(FieldType::U8);
        o.push_back(static_cast<char>(v));
    }
    void i32(int32_t& v) {
        tag(FieldType::I32);
        put_u32(o, static_cast<uint32_t>(v));
    }
    void str(std::string& v, size_t) {
        tag(FieldType::Str);
        // The length counts bytes, not characters, and there is no terminator.
        put_varint(o, static_cast<uint32_t>(v.size()));
        o.append(v);
    }
    void bytes(std::string& v, size_t) {
        tag(FieldType::Bytes);
        put_varint(o, static_cast<uint32_t>(v.size()));
        o.append(v);
    }
    void vec3(Vec3& v) {
        tag(FieldType::Vec3);
        put_f32(o, v.x);
        put_f32(o, v.y);
        put_f32(o, v.z);
    }
    // w goes first, and Reader::quat() relies on the same order.
    void quat(Quat& q) {
        tag(FieldType::Quat);
        put_f32(o, q.w);
        put_f32(o, q.x);
        put_f32(o, q.y);
        put_f32(o, q.z);
    }
    template <class E>
    void enum8(E& e, uint8_t, uint8_t = 0) {
        uint8_t b = static_cast<uint8_t>(e);
        u8(b);
    }
    template <class E>
    void enum32(E& e, int32_t) {
        int32_t v = static_cast<int32_t>(e);
        i32(v);
    }
    // Writes the count and then the entries. Each entry's fields carry their own type bytes, and
    // nothing marks where one entry ends, so both sides must agree on the fields of an entry.
    template <class T, class F>
    void list(std::vector<T>& v, F&& each) {
        tag(FieldType::List);
        put_varint(o, static_cast<uint32_t>(v.size()));
        for (T& e : v) each(e);
    }
    void version() {
        // A local copy, because i32() takes a non-const reference.
        int32_t v = kProtocolVersion;
        i32(v);
    }
};

// The decoding half. The first failure stays in err, and from then on need() returns false, so the
// remaining calls of an io() read nothing. That lets the field lists run without checks between
// fields; the caller looks at ok() once at the end.
struct Reader {
    std::string_view b;
    size_t base;  // offset of b in the packet, for error offsets
    const Limits& lim;
    uint8_t kind;
    DecodeError err{};
    size_t pos = 0;

    bool ok() const { return err.fault == Fault::None; }
    void fail(Fault f, std::string detail) {
        // Only the first error is kept, since later ones would merely follow from it. The offset
        // counts from the start of the packet: a body at 10 failing at its byte 3 reports 13.
        if (!ok()) return;
        err.fault = f;
        err.kind = kind;
        err.offset = base + pos;
        err.detail = std::move(detail);
    }
    bool need(size_t n, std::string_view what) {
        if (!ok()) return false;
        // pos never passes the end, so this subtraction cannot wrap, while pos + n might overflow
        // for a huge n.
        if (b.size() - pos < n) {
            fail(Fault::Truncated, std::string(what) + " needs " + std::to_string(n) + " bytes, " +
                                       std::to_string(b.size() - pos) + " left");
            return false;
        }
        return true;
    }
    bool tag(FieldType t) {
        if (!need(1, type_name(t))) return false;
        auto found = static_cast<FieldType>(static_cast<uint8_t>(b[pos]));
        if (found != t) {
            fail(Fault::BadFieldType, "expected a " + std::string(type_name(t)) + " field, found type byte " +
                                          std::to_string(static_cast<uint8_t>(found)) + " (" +
                                          std::string(type_name(found)) + ")");
            return false;
        }
        // Moves on only after a match, so a BadFieldType error points at the type byte itself.
        ++pos;
        return true;
    }
    // Does no bounds check of its own: callers first ask need() for all the bytes they will read.
    uint32_t raw_u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(b[pos + i])) << (8 * i);
        pos += 4;
        return v;
    }
    float raw_f32() {
        uint32_t bits = raw_u32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    bool varint(uint32_t& v) {
        v = 0;
        for (int i = 0; i < 5; ++i) {
            if (!need(1, "varint")) return false;
            auto byte = static_cast<uint8_t>(b[pos++]);
            // Four bytes have given 28 bits, so the fifth may add only four more. The test also
            // refuses a continuation bit there, which would ask for a sixth byte.
            if (i == 4 && byte > 0x0f) {
                fail(Fault::BadValue, "varint over 32 bits");
                return false;
            }
            // One encoding per number, so a packet re-encodes to the same bytes.
            if (i > 0 && byte == 0) {
                // 0x80 0x00 would be a second spelling of 0. A single 0x00 stays valid because the
                // test skips the first byte.
                fail(Fault::BadValue, "varint padded with a zero byte");
                return false;
            }
            v |= static_cast<uint32_t>(byte & 0x7f) << (7 * i);
            if (!(byte & 0x80)) return true;
        }
        return false;
    }
    void boolean(bool& v) {
        if (!tag(FieldType::Bool) || !need(1, "bool")) return;
        auto x = static_cast<uint8_t>(b[pos]);
        if (x > 1) return fail(Fault::BadValue, "bool byte " + std::to_string(x) + " is neither 0 nor 1");
        // Steps over the byte only once it is accepted, so the error offset points at a bad one.
        ++pos;
        v = x == 1;
    }
    void u8(uint8_t& v) {
        if (!tag(FieldType::U8) || !need(1, "u8")) return;
        v = static_cast<uint8_t>(b[pos++]);
    }
    void i32(int32_t& v) {
        if (!tag(FieldType::I32) || !need(4, "i32")) return;
        v = static_cast<int32_t>(raw_u32());
    }
    // Shared by str() and bytes(), which differ only in the type byte. The limit is tested before
    // the bytes are looked for, so an oversized length reports TooLarge even when the packet is
    // also cut short. A length equal to the limit is accepted.
    void sized(FieldType t, std::string& v, size_t max) {
        uint32_t n;
        if (!tag(t) || !varint(n)) return;
        if (n > max) {
            return fail(Fault::TooLarge, std::string(type_name(t)) + " of " + std::to_string(n) +
                                             " bytes is over the limit of " + std::to_string(max));
        }
        if (!need(n, type_name(t))) return;
        // Copies the bytes out, so the message does not depend on the packet's memory afterwards.
        v.assign(b.data() + pos, n);
        pos += n;
    }
    void str(std::string& v, size_t max) { sized(FieldType::Str, v, max); }
    void bytes(std::string& v, size_t max) { sized(FieldType::Bytes, v, max); }
    bool finite(float f, std::string_view what) {
        if (std::isfinite(f)) return true;
        fail(Fault::BadValue, std::string(what) + " component is not finite");
        return false;
    }
    void vec3(Vec3& v) {
        // Asks for all three floats at once, so the raw reads below need no checks.
        if (!tag(FieldType::Vec3) || !need(12, "vec3")) return;
        Vec3 x;
        x.x = raw_f32();
        x.y = raw_f32();
        x.z = raw_f32();
        // Assigned only when all components are finite; otherwise v keeps its old value.
        if (finite(x.x, "vec3") && finite(x.y, "vec3") && finite(x.z, "vec3")) v = x;
    }
    void quat(Quat& q) {
        if (!tag(FieldType::Quat) || !need(16, "quat")) return;
        Quat x;
        x.w = raw_f32();
        x.x = raw_f32();
        x.y = raw_f32();
        x.z = raw_f32();
        if (finite(x.w, "quat") && finite(x.x, "quat") && finite(x.y, "quat") && finite(x.z, "quat")) q = x;
    }
    // Reads a plain byte and checks the range before the cast, so e never receives a value outside
    // min..max. A nonzero min serves enumerations in which 0 is no valid answer, as for the code
    // in Error.
    template <class E>
    void enum8(E& e, uint8_t max, uint8_t min = 0) {
        uint8_t x = 0;
        u8(x);
        if (!ok()) return;
        if (x < min || x > max) {
            return fail(Fault::BadValue, "enumeration byte " + std::to_string(x) + " outside " + std::to_string(min) +
                                             ".." + std::to_string(max));
        }
        e = static_cast<E>(x);
    }
    template <class E>
    void enum32(E& e, int32_t max) {
        int32_t x = 0;
        i32(x);
        if (!ok()) return;
        // The value is signed, so the negative side needs its own test.
        if (x < 0 || x > max) return fail(Fault::BadValue, "code " + std::to_string(x) + " outside 0.." + std::to_string(max));
        e = static_cast<E>(x);
    }
    template <class T, class F>
    void list(std::vector<T>& v, F&& each) {
        uint32_t n;
        if (!tag(FieldType::List) || !varint(n)) return;
        if (n > lim.max_list) {
            return fail(Fault::TooLarge,
                        "list of " + std::to_string(n) + " entries is over the limit of " + std::to_string(lim.max_list));
        }
        // Every entry takes at least one type byte: a count beyond the bytes left is a lie,
        // caught before it sizes an allocation.
        if (n > b.size() - pos) {
            return fail(Fault::Truncated, "list claims " + std::to_string(n) + " entries, " +
                                              std::to_string(b.size() - pos) + " bytes left");
        }
        // Clearing first makes resize() build every entry afresh, so nothing from an earlier use
        // of the vector remains.
        v.clear();
        v.resize(n);
        for (T& e : v) {
            each(e);
            // Stops at the first bad entry and leaves the rest at their defaults; decode_alt()
            // then drops the whole message.
            if (!ok()) return;
        }
    }
    void version() {
        int32_t v = 0;
        i32(v);
        // Without the ok() test a failed read would leave v at 0 and go on to be compared as if it
        // were a version.
        if (ok() && v != kProtocolVersion) {
            fail(Fault::VersionMismatch,
                 "protocol version " + std::to_string(v) + ", this side speaks " + std::to_string(kProtocolVersion));
        }
    }
};

// [SECTION] message fields
// The order of the calls is the order of the fields on the wire (docs/protocol.md).

template <class A>
void io(A& a, net::TypedLobby& l) {
    a.str(l.name, a.lim.max_name_bytes);
    a.enum8(l.type, kMaxLobbyType);
}
// Nested structures go inline, with no type byte or length of their own, so a change here alters
// the bytes of every message that holds RoomOptions.
template <class A>
void io(A& a, net::RoomOptions& o) {
    a.i32(o.max_players);
    a.boolean(o.is_visible);
    a.boolean(o.is_open);
    a.boolean(o.cleanup_on_leave);
    a.i32(o.player_ttl_ms);
    a.i32(o.empty_room_ttl_ms);
    a.i32(o.rejoin_grace_ms);
}
template <class A>
void io(A& a, net::RoomInfo& r) {
    a.str(r.name, a.lim.max_name_bytes);
    a.i32(r.player_count);
    a.i32(r.max_players);
    a.boolean(r.is_open);
    a.boolean(r.is_visible);
}
template <class A>
void io(A& a, msg::PlayerRecord& p) {
    a.i32(p.actor);
    a.str(p.nickname, a.lim.max_name_bytes);
    a.boolean(p.inactive);
}
// StreamsWriter::add() writes these three fields by hand, so a change of order, type or count here
// must be made there as well.
template <class A>
void io(A& a, msg::ViewUpdate& u) {
    a.i32(u.view_id);
    a.i32(u.sender);
    a.bytes(u.payload, a.lim.max_blob_bytes);
}

template <class A> void io(A& a, msg::Hello& m) {
    // The version comes first: on a mismatch the Reader stops before it interprets fields that
    // another version may lay out differently.
    a.version();
    a.str(m.app_id, a.lim.max_name_bytes);
    a.str(m.app_version, a.lim.max_name_bytes);
    a.str(m.region, a.lim.max_name_bytes);
}
template <class A> void io(A& a, msg::JoinLobby& m) { io(a, m.lobby); }
// A message without fields has an empty body, so it takes two bytes in a packet: its kind and the
// length 0.
template <class A> void io(A&, msg::LeaveLobby&) {}
template <class A> void io(A& a, msg::CreateRoom& m) {
    a.str(m.name, a.lim.max_name_bytes);
    io(a, m.options);
    io(a, m.lobby);
    a.str(m.nickname, a.lim.max_name_bytes);
}
template <class A> void io(A& a, msg::JoinRoom& m) {
    a.str(m.name, a.lim.max_name_bytes);
    a.str(m.nickname, a.lim.max_name_bytes);
}
template <class A> void io(A& a, msg::JoinRandom& m) {
    io(a, m.lobby);
    a.str(m.nickname, a.lim.max_name_bytes);
}
template <class A> void io(A& a, msg::LeaveRoom& m) { a.boolean(m.become_inactive); }
template <class A> void io(A& a, msg::SetNickname& m) { a.str(m.nickname, a.lim.max_name_bytes); }
template <class A> void io(A& a, msg::SetMaster& m) { a.i32(m.actor); }
template <class A> void io(A& a, msg::Spawn& m) {
    a.i32(m.view_id);
    a.str(m.path, a.lim.max_path_bytes);
    a.vec3(m.position);
    a.quat(m.rotation);
    a.u8(m.group);
    a.bytes(m.data, a.lim.max_blob_bytes);
    a.boolean(m.room_owned);
    a.enum8(m.rule, kMaxRule);
}
template <class A> void io(A& a, msg::Destroy& m) { a.i32(m.view_id); }
template <class A> void io(A& a, msg::TakeOwnership& m) { a.i32(m.view_id); }
// StreamsWriter::finish() produces this same list layout under the StreamsRelayed kind.
template <class A> void io(A& a, msg::Streams& m) {
    a.list(m.updates, [&](msg::ViewUpdate& u) { io(a, u); });
}
template <class A> void io(A& a, msg::Call& m) {
    a.i32(m.view_id);
    a.str(m.name, a.lim.max_name_bytes);
    a.enum8(m.target, kMaxTarget);
    a.bytes(m.args, a.lim.max_blob_bytes);
}
template <class A> void io(A&, msg::Goodbye&) {}
template <class A> void io(A& a, Ping& m) { a.i32(m.nonce); }
template <class A> void io(A& a, KeepAlive& m) { a.i32(m.timeout_ms); }
template <class A> void io(A& a, msg::RejoinRoom& m) {
    a.str(m.room, a.lim.max_name_bytes);
    a.i32(m.actor);
    a.bytes(m.token, a.lim.max_token_bytes);
}
// Uses the same limit as the ticket in Redirect, so with equal limits a ticket that was accepted
// there is not too long here.
template <class A> void io(A& a, UseTicket& m) { a.bytes(m.ticket, a.lim.max_text_bytes); }

template <class A> void io(A& a, msg::Welcome& m) {
    a.version();
    a.str(m.region, a.lim.max_name_bytes);
}
template <class A> void io(A& a, msg::Closed& m) {
    a.enum8(m.cause, kMaxCause);
    a.str(m.reason, a.lim.max_text_bytes);
}
template <class A> void io(A& a, msg::LobbyJoined& m) { io(a, m.lobby); }
template <class A> void io(A&, msg::LobbyLeft&) {}
template <class A> void io(A& a, msg::RoomList& m) {
    a.list(m.rooms, [&](net::RoomInfo& r) { io(a, r); });
}
template <class A> void io(A& a, msg::RoomJoined& m) {
    io(a, m.room);
    io(a, m.options);
    a.boolean(m.created);
    a.i32(m.local_actor);
    a.i32(m.master);
    a.list(m.players, [&](msg::PlayerRecord& p) { io(a, p); });
    // Each id is a full i32 field with its type byte, so five bytes per entry.
    a.list(m.destroyed_scene_views, [&](int32_t& v) { a.i32(v); });
}
template <class A> void io(A& a, msg::OperationFailed& m) {
    a.enum8(m.op, kMaxOperation);
    // The operation travels as one byte but the code as four, hence the separate enum32().
    a.enum32(m.code, kMaxErrorCode);
    a.str(m.message, a.lim.max_text_bytes);
}
template <class A> void io(A&, msg::RoomLeft&) {}
template <class A> void io(A& a, msg::PlayerEntered& m) { io(a, m.player); }
template <class A> void io(A& a, msg::PlayerLeft& m) {
    a.i32(m.actor);
    a.boolean(m.inactive);
}
template <class A> void io(A& a, msg::PlayerRenamed& m) {
    a.i32(m.actor);
    a.str(m.nickname, a.lim.max_name_bytes);
}
template <class A> void io(A& a, msg::MasterChanged& m) { a.i32(m.actor); }
// Opens with the same six fields as Spawn, then carries the owner and creator where Spawn has
// room_owned. The two lists are independent, so a field added to one does not appear in the other.
template <class A> void io(A& a, msg::Spawned& m) {
    a.i32(m.view_id);
    a.str(m.path, a.lim.max_path_bytes);
    a.vec3(m.position);
    a.quat(m.rotation);
    a.u8(m.group);
    a.bytes(m.data, a.lim.max_blob_bytes);
    a.i32(m.owner);
    a.i32(m.creator);
    a.enum8(m.rule, kMaxRule);
}
template <class A> void io(A& a, msg::Destroyed& m) { a.i32(m.view_id); }
template <class A> void io(A& a, msg::OwnerChanged& m) {
    a.i32(m.view_id);
    a.i32(m.owner);
}
template <class A> void io(A& a, msg::CallReceived& m) {
    a.i32(m.view_id);
    a.i32(m.sender);
    a.str(m.name, a.lim.max_name_bytes);
    a.bytes(m.args, a.lim.max_blob_bytes);
}
template <class A> void io(A& a, Error& m) {
    // A plain byte rather than a checked enumeration, so any kind value can be reported back, even
    // one that matches no Kind.
    a.u8(m.kind);
    // The minimum of 1 makes a zero code a BadValue.
    a.enum8(m.code, kMaxRefusal, 1);
    a.str(m.message, a.lim.max_text_bytes);
}
template <class A> void io(A& a, Pong& m) { a.i32(m.nonce); }
template <class A> void io(A& a, msg::SeatToken& m) { a.bytes(m.token, a.lim.max_token_bytes); }
template <class A> void io(A& a, msg::PlayerReturned& m) { a.i32(m.actor); }
template <class A> void io(A& a, Redirect& m) {
    a.str(m.address, a.lim.max_path_bytes);
    a.bytes(m.ticket, a.lim.max_text_bytes);
}

// [SECTION] packets

// The kind of each alternative, in the order of the variants in wire.h.
constexpr std::array<Kind, std::variant_size_v<ClientMessage>> kClientKinds{
    Kind::Hello,      Kind::JoinLobby,   Kind::LeaveLobby, Kind::CreateRoom,    Kind::JoinRoom, Kind::JoinRandom,
    Kind::LeaveRoom,  Kind::SetNickname, Kind::SetMaster,  Kind::Spawn,         Kind::Destroy,  Kind::TakeOwnership,
    Kind::Streams,    Kind::Call,        Kind::Goodbye,    Kind::Ping,          Kind::KeepAlive, Kind::RejoinRoom,
    Kind::UseTicket};
// The variant's index selects from this table, so the order must match the variant by hand. Too
// many entries fail to compile, but too few leave zero kinds at the end without an error.
constexpr std::array<Kind, std::variant_size_v<ServerMessage>> kServerKinds{
    Kind::Welcome,       Kind::Closed,       Kind::LobbyJoined,     Kind::LobbyLeft,     Kind::RoomList,
    Kind::RoomJoined,    Kind::OperationFailed, Kind::RoomLeft,     Kind::PlayerEntered, Kind::PlayerLeft,
    Kind::PlayerRenamed, Kind::MasterChanged, Kind::Spawned,        Kind::Destroyed,     Kind::OwnerChanged,
    Kind::StreamsRelayed, Kind::CallReceived, Kind::Error,          Kind::Pong,          Kind::SeatToken,
    Kind::PlayerReturned, Kind::Redirect};

// Adds one message to the end of the packet and keeps what is already there, which is how a packet
// comes to hold several. The variant's index gives the kind, and std::visit picks the matching
// io().
template <class Variant, size_t N>
void encode_any(const Variant& m, const std::array<Kind, N>& kinds, std::string& packet) {
    packet.push_back(static_cast<char>(kinds[m.index()]));
    // Built apart because the length stands before the body, and the length's own size depends on
    // it: 127 bytes need one length byte, 128 need two.
    std::string body;
    Writer w{body};
    // The writer only reads; io() takes non-const references so one list of fields serves both ways.
    std::visit([&](const auto& x) { io(w, const_cast<std::decay_t<decltype(x)>&>(x)); }, m);
    put_varint(packet, static_cast<uint32_t>(body.size()));
    packet.append(body);
}

// Turns an index known only at run time into a type: each step compares one alternative and
// recurses to the next, and the constexpr test ends the recursion after the last one.
template <class Variant, size_t I = 0>
bool decode_alt(size_t index, Reader& r, Variant& out) {
    if constexpr (I < std::variant_size_v<Variant>) {
        if (index == I) {
            std::variant_alternative_t<I, Variant> m{};
            io(r, m);
            if (!r.ok()) return false;
            // out changes only when all fields were read, so a failed decode leaves it alone.
            out = std::move(m);
            return true;
        }
        return decode_alt<Variant, I + 1>(index, r, out);
    } else {
        return false;
    }
}

// Relies on the numbering of Kind: server messages start at 0x41 and client messages lie below. It
// does not tell whether the byte is a known kind, so decode_any() checks that separately.
bool is_server_kind(uint8_t k) { return k >= 0x41; }

template <class Variant, size_t N>
std::optional<DecodeError> decode_any(std::string_view packet, std::vector<Variant>& out, const Limits& lim,
                                      const std::array<Kind, N>& kinds, bool server_side) {
    auto error = [&](Fault f, uint8_t kind, size_t at, std::string detail) {
        return DecodeError{f, kind, at, std::move(detail)};
    };
    if (packet.empty()) return error(Fault::Empty, 0, 0, "empty packet");
    if (packet.size() > lim.max_packet_bytes) {
        return error(Fault::TooLarge, 0, 0,
                     "packet of " + std::to_string(packet.size()) + " bytes is over " + std::to_string(lim.max_packet_bytes));
    }
    // out may already hold messages from earlier packets. Each failure below shrinks it back to
    // this size, so a packet is delivered whole or not at all, even if its first messages were
    // good.
    const size_t first = out.size();
    size_t pos = 0;
    while (pos < packet.size()) {
        // Remembered so that an unknown kind is reported at its own byte, not at the one after it.
        const size_t start = pos;
        const auto kind = static_cast<uint8_t>(packet[pos++]);
        size_t index = N;
        for (size_t i = 0; i < N; ++i)
            if (static_cast<uint8_t>(kinds[i]) == kind) index = i;
        if (index == N) {
            out.resize(first);
            // Tells a known message sent by the wrong side from a byte that means nothing. A kind
            // listed in kind_name() that belongs to the other side gives WrongDirection.
            const bool other_side = kind_name(kind) != "unknown" && is_server_kind(kind) != server_side;
            return error(other_side ? Fault::WrongDirection : Fault::UnknownKind, kind, start,
                         "kind byte " + std::to_string(kind) +
                             (other_side ? " (" + std::string(kind_name(kind)) + ") is not sent this way" : ""));
        }
        // A Reader over the rest of the packet, used only for the length; passing pos as its base
        // keeps error offsets relative to the packet.
        Reader head{packet.substr(pos), pos, lim, kind};
        uint32_t len = 0;
        if (!head.varint(len)) {
            out.resize(first);
            auto e = head.err;
            if (e.fault == Fault::None) e = error(Fault::Truncated, kind, pos, "message length");
            e.detail = "length of message " + std::string(kind_name(kind)) + ": " + e.detail;
            return e;
        }
        // Skips the one to five bytes the length took, so pos now stands at the body.
        pos += head.pos;
        if (len > packet.size() - pos) {
            out.resize(first);
            return error(Fault::Truncated, kind, pos,
                         std::string(kind_name(kind)) + " declares " + std::to_string(len) + " bytes, " +
                             std::to_string(packet.size() - pos) + " left");
        }
        // Sees exactly the declared bytes, so a field that runs over fails as Truncated instead of
        // eating into the next message.
        Reader r{packet.substr(pos, len), pos, lim, kind};
        Variant m;
        if (!decode_alt(index, r, m)) {
            out.resize(first);
            r.err.detail = std::string(kind_name(kind)) + ": " + r.err.detail;
            return r.err;
        }
        // The fields must use up the whole length. A message with extra fields at its end is
        // refused, not skipped, so both sides need the same field list.
        if (r.pos != len) {
            out.resize(first);
            return error(Fault::TrailingBytes, kind, pos + r.pos,
                         std::string(kind_name(kind)) + " has " + std::to_string(len - r.pos) + " bytes after its fields");
        }
        pos += len;
        out.push_back(std::move(m));
    }
    // No error means success, with the messages appended in packet order.
    return std::nullopt;
}

}  // namespace

// decode_any() compares the result with "unknown" to learn whether a byte is a known kind. A kind
// added without a case here would be reported as UnknownKind when it comes from the wrong side.
std::string_view kind_name(uint8_t kind) {
    switch (static_cast<Kind>(kind)) {
        case Kind::Hello: return "Hello";
        case Kind::JoinLobby: return "JoinLobby";
        case Kind::LeaveLobby: return "LeaveLobby";
        case Kind::CreateRoom: return "CreateRoom";
        case Kind::JoinRoom: return "JoinRoom";
        case Kind::JoinRandom: return "JoinRandom";
        case Kind::LeaveRoom: return "LeaveRoom";
        case Kind::SetNickname: return "SetNickname";
        case Kind::SetMaster: return "SetMaster";
        case Kind::Spawn: return "Spawn";
        case Kind::Destroy: return "Destroy";
        case Kind::TakeOwnership: return "TakeOwnership";
        case Kind::Streams: return "Streams";
        case Kind::Call: return "Call";
        case Kind::Goodbye: return "Goodbye";
        case Kind::Ping: return "Ping";
        case Kind::KeepAlive: return "KeepAlive";
        case Kind::RejoinRoom: return "RejoinRoom";
        case Kind::UseTicket: return "UseTicket";
        case Kind::Welcome: return "Welcome";
        case Kind::Closed: return "Closed";
        case Kind::LobbyJoined: return "LobbyJoined";
        case Kind::LobbyLeft: return "LobbyLeft";
        case Kind::RoomList: return "RoomList";
        case Kind::RoomJoined: return "RoomJoined";
        case Kind::OperationFailed: return "OperationFailed";
        case Kind::RoomLeft: return "RoomLeft";
        case Kind::PlayerEntered: return "PlayerEntered";
        case Kind::PlayerLeft: return "PlayerLeft";
        case Kind::PlayerRenamed: return "PlayerRenamed";
        case Kind::MasterChanged: return "MasterChanged";
        case Kind::Spawned: return "Spawned";
        case Kind::Destroyed: return "Destroyed";
        case Kind::OwnerChanged: return "OwnerChanged";
        case Kind::StreamsRelayed: return "StreamsRelayed";
        case Kind::CallReceived: return "CallReceived";
        case Kind::Error: return "Error";
        case Kind::Pong: return "Pong";
        case Kind::SeatToken: return "SeatToken";
        case Kind::PlayerReturned: return "PlayerReturned";
        case Kind::Redirect: return "Redirect";
    }
    return "unknown";
}

// Without a default case, compilers can warn about a member that has no name yet; a value outside
// the enumeration falls through to the end.
std::string_view fault_name(Fault f) {
    switch (f) {
        case Fault::None: return "none";
        case Fault::Empty: return "empty packet";
        case Fault::Truncated: return "truncated";
        case Fault::UnknownKind: return "unknown kind";
        case Fault::BadFieldType: return "wrong field type";
        case Fault::BadValue: return "bad value";
        case Fault::TooLarge: return "too large";
        case Fault::TrailingBytes: return "trailing bytes";
        case Fault::VersionMismatch: return "protocol version mismatch";
        case Fault::WrongDirection: return "kind sent the wrong way";
    }
    return "unknown";
}

std::string_view refusal_name(Refusal r) {
    switch (r) {
        case Refusal::NotInRoom: return "not in a room";
        case Refusal::NotOwner: return "not the owner";
        case Refusal::NoSuchObject: return "no such object";
        case Refusal::TakeoverDenied: return "takeover denied";
        case Refusal::RateLimited: return "rate limited";
        case Refusal::BadArgument: return "bad argument";
        case Refusal::ViewIdInUse: return "view id in use";
        case Refusal::TooManyObjects: return "too many objects";
        case Refusal::NotMaster: return "not the master";
        case Refusal::OutOfState: return "out of state";
    }
    return "unknown";
}

Kind kind_of(const ClientMessage& m) { return kClientKinds[m.index()]; }
Kind kind_of(const ServerMessage& m) { return kServerKinds[m.index()]; }

// Appends to the packet, so repeated calls collect several messages in one. The total is not
// compared with max_packet_bytes here; the decoder does that.
void encode(const ClientMessage& m, std::string& packet) { encode_any(m, kClientKinds, packet); }
void encode(const ServerMessage& m, std::string& packet) { encode_any(m, kServerKinds, packet); }

std::string encode_packet(const ClientMessage& m) {
    std::string p;
    encode(m, p);
    return p;
}
std::string encode_packet(const ServerMessage& m) {
    std::string p;
    encode(m, p);
    return p;
}

std::optional<DecodeError> decode_client_packet(std::string_view packet, std::vector<ClientMessage>& out,
                                                const Limits& limits) {
    // The last argument says which side's kinds are expected; it must agree with the table passed
    // before it, or WrongDirection would be reported wrongly.
    return decode_any(packet, out, limits, kClientKinds, false);
}
std::optional<DecodeError> decode_server_packet(std::string_view packet, std::vector<ServerMessage>& out,
                                                const Limits& limits) {
    return decode_any(packet, out, limits, kServerKinds, true);
}

// Drops updates added so far. finish() calls it too, so one writer can serve many packets.
void StreamsWriter::begin() {
    body_.clear();
    count_ = 0;
}

// Writes an update in its wire form at once, with no ViewUpdate built and the payload copied once
// into body_. The bytes must equal what Writer gives for the io() of ViewUpdate: two i32 fields,
// then a bytes field.
void StreamsWriter::add(int32_t view_id, int32_t sender, std::string_view payload) {
    body_.push_back(static_cast<char>(FieldType::I32));
    put_u32(body_, static_cast<uint32_t>(view_id));
    body_.push_back(static_cast<char>(FieldType::I32));
    put_u32(body_, static_cast<uint32_t>(sender));
    body_.push_back(static_cast<char>(FieldType::Bytes));
    put_varint(body_, static_cast<uint32_t>(payload.size()));
    body_.append(payload);
    ++count_;
}

void StreamsWriter::finish(std::string& packet) {
    // With no updates the packet stays untouched, so no empty message is sent.
    if (count_ == 0) return;
    std::string head;
    head.push_back(static_cast<char>(FieldType::List));
    put_varint(head, count_);
    packet.push_back(static_cast<char>(Kind::StreamsRelayed));
    // The length covers the list's type byte and count as well as the entries. One update with a
    // 3-byte payload has a body of 5 + 5 + 5 = 15 and a head of 2, so 17 is written.
    put_varint(packet, static_cast<uint32_t>(head.size() + body_.size()));
    packet.append(head);
    packet.append(body_);
    begin();
}

// [SECTION] payload checks
// The same walk as net::ByteReader::value, minus the copies.

namespace {

// Steps over encoded values and only checks their form. pos stays within b, as each advance
// follows a bounds test, and the first failure ends the walk, since every caller returns at once
// on false.
struct Walk {
    std::string_view b;
    size_t pos = 0;
    const net::DecodeLimits& lim;
    std::string& error;

    // Returns false so that a check can report and leave in one statement.
    bool fail(std::string e) {
        error = std::move(e) + " at byte " + std::to_string(pos);
        return false;
    }
    bool varint(uint32_t& v) {
        v = 0;
        for (int i = 0; i < 5; ++i) {
            if (pos >= b.size()) return fail("truncated varint");
            auto byte = static_cast<uint8_t>(b[pos++]);
            // The same rules as in Reader::varint(): at most 32 bits, and one spelling per number.
            if (i == 4 && byte > 0x0f) return fail("varint over 32 bits");
            if (i > 0 && byte == 0) return fail("varint padded with a zero byte");
            v |= static_cast<uint32_t>(byte & 0x7f) << (7 * i);
            if (!(byte & 0x80)) return true;
        }
        return false;
    }
    bool skip(size_t n) {
        // Compares with the bytes left instead of adding to pos, which cannot wrap.
        if (b.size() - pos < n) return fail("truncated value");
        pos += n;
        return true;
    }
    // Reads one tag byte and passes over what belongs to it. Null has nothing after its tag,
    // numbers and vectors have a fixed size, and only text carries a length. The contents of text
    // and floats are not looked at.
    bool value() {
        if (pos >= b.size()) return fail("truncated value tag");
        auto tag = static_cast<net::ValueType>(static_cast<uint8_t>(b[pos++]));
        switch (tag) {
            case net::ValueType::Null: return true;
            case net::ValueType::Bool:
                if (pos >= b.size()) return fail("truncated bool");
                if (static_cast<uint8_t>(b[pos]) > 1) return fail("bool neither 0 nor 1");
                ++pos;
                return true;
            case net::ValueType::Int32:
            case net::ValueType::Float32: return skip(4);
            case net::ValueType::String: {
                uint32_t n;
                if (!varint(n)) return false;
                if (n > lim.max_string_bytes) return fail("text of " + std::to_string(n) + " bytes over the limit");
                return skip(n);
            }
            case net::ValueType::Vec3: return skip(12);
            case net::ValueType::Quat: return skip(16);
        }
        // Steps back to the tag, so that the message gives both its value and its position.
        --pos;
        return fail("unknown value tag " + std::to_string(static_cast<uint8_t>(b[pos])));
    }
    bool values() {
        uint32_t n;
        if (!varint(n)) return false;
        if (n > lim.max_values) return fail("list of " + std::to_string(n) + " values over the limit");
        // Each value takes at least its tag byte, so a larger count cannot be met. With this test
        // the loop is bounded by the size of the input.
        if (n > b.size() - pos) return fail("list claims more values than bytes");
        for (uint32_t i = 0; i < n; ++i)
            if (!value()) return false;
        return true;
    }
    // At the end the first half is true and fail() is not run; otherwise the result is the false
    // that fail() returns.
    bool done() { return pos == b.size() || fail(std::to_string(b.size() - pos) + " bytes after the end"); }
};

}  // namespace

// Accepts exactly one list of values with nothing after it. error is written only on failure, so a
// caller should go by the result and not by the text.
bool check_values(std::string_view bytes, const net::DecodeLimits& limits, std::string& error) {
    Walk w{bytes, 0, limits, error};
    return w.values() && w.done();
}

// Accepts a segment count followed by that many value lists, each with its own count. Two empty
// segments are 02 00 00.
bool check_segments(std::string_view bytes, const net::DecodeLimits& limits, std::string& error) {
    Walk w{bytes, 0, limits, error};
    uint32_t n;
    if (!w.varint(n)) return false;
    // A segment takes at least the one byte of its count, so more segments than bytes left cannot
    // be right either. max_values applies to each segment on its own, not to their sum.
    if (n > limits.max_segments || n > bytes.size() - w.pos) return w.fail("segment count " + std::to_string(n) + " over the limit");
    for (uint32_t i = 0; i < n; ++i)
        if (!w.values()) return false;
    return w.done();
}

}  // namespace quellmir::platform::wire
