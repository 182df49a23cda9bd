/*
 * Builds packets out of client and server messages, decodes them again and checks that what comes
 * back, or the fault reported, is the expected one. The two sample lists feed the round-trip test
 * through bytes_of, while the refusal tests start from a well-formed packet or hand-written bytes
 * and spoil one thing at a time. A refused packet must leave the caller's output as it was, and
 * limits are tried at the largest accepted size and just beyond. The last test sets the cheap
 * payload checks against the real value decoder. The tests share no state, but some read the
 * sample lists by position.
 */
#include "platform/wire/wire.h"

#include <gtest/gtest.h>

namespace quellmir::platform::wire {
namespace {

namespace msg = net::msg;

// Text for failure messages: each byte becomes two hex digits and a space, so 0x7f gives "7f ".
// Iterating as unsigned char matters, since a byte such as 0xff held in a signed char would turn
// into a negative index into the digit table.
std::string log_hex(std::string_view b) {
    std::string out;
    static const char* d = "0123456789abcdef";
    for (unsigned char c : b) {
        out += d[c >> 4];
        out += d[c & 15];
        out += ' ';
    }
    return out;
}

// One of every kind with fields away from their defaults, so a field the encoder skips or
// the decoder reads into the wrong place shows as a difference after the round trip.
std::vector<ClientMessage> every_client_kind() {
    msg::CreateRoom create{"ch3", {20, false, true, false, 1500, 2500, 7000}, {"lobby_quellmir1.1", net::LobbyType::Default}, "ana"};
    msg::Spawn spawn{1001, "Player_", {1, 10, -2}, {0.5f, 0.5f, 0.5f, 0.5f}, 3, net::encode_values({int32_t{2}}), true,
                     net::OwnershipRule::Takeover};
    // The second view carries an empty payload, so the round trip also covers a blob of length
    // zero in the middle of real data.
    msg::Streams streams{{{1001, 0, net::encode_segments({{1.5f, int32_t{7}}})}, {1002, 0, ""}}};
    // Order counts: the round-trip test reads entry 13 as the Call, so a new kind belongs at the
    // end, or that index must move too. Payloads with a NUL inside are built with an explicit
    // length, because a plain literal would be cut at the first NUL: "hi\0there" has to stay 8
    // bytes.
    return {msg::Hello{"quellmir", "1.1", "eu"},
            msg::JoinLobby{{"lobby_quellmir1.1", net::LobbyType::Default}},
            msg::LeaveLobby{},
            create,
            msg::JoinRoom{"ch7", "bob"},
            msg::JoinRandom{{"lobby", net::LobbyType::Default}, "cy"},
            msg::LeaveRoom{false},
            msg::SetNickname{"dee"},
            msg::SetMaster{3},
            spawn,
            msg::Destroy{1001},
            msg::TakeOwnership{2001},
            streams,
            msg::Call{5, "Chat", net::CallTarget::Others, net::encode_values({std::string("hi\0there", 8)})},
            msg::Goodbye{},
            Ping{-7},
            KeepAlive{60000},
            msg::RejoinRoom{"ch3", 4, std::string("\x00\xff\x10seat\x00", 8)},
            UseTicket{std::string("sealed\0ticket", 13)}};
}

std::vector<ServerMessage> every_server_kind() {
    msg::RoomJoined joined;
    joined.room = {"ch1", 2, 20, true, false};
    joined.options = {20, true, false, true, 0, 100, 20000};
    joined.created = true;
    joined.local_actor = 2;
    joined.master = 1;
    joined.players = {{1, "ana", false}, {2, "bob", true}};
    joined.destroyed_scene_views = {4, 9};
    msg::Spawned spawned{2001, "AI/Mos1", {1, 2, 3}, {1, 0, 0, 0}, 0, net::encode_values({}), 0, 0,
                         net::OwnershipRule::Fixed};
    // The round-trip test takes entry 5 for the RoomJoined and reads its second player, so keep
    // that position and at least two players in it.
    return {msg::Welcome{"us"},
            msg::Closed{net::DisconnectCause::Kicked, "flood"},
            msg::LobbyJoined{{"l", net::LobbyType::Default}},
            msg::LobbyLeft{},
            msg::RoomList{{{"ch1", 3, 20, true, true}, {"ch2", 20, 20, false, true}}},
            joined,
            msg::OperationFailed{msg::Operation::JoinRandom, net::ErrorCode::NoMatch, "no room"},
            msg::RoomLeft{},
            msg::PlayerEntered{{4, "eve", false}},
            msg::PlayerLeft{4, true},
            msg::PlayerRenamed{4, "evy"},
            msg::MasterChanged{2},
            spawned,
            msg::Destroyed{2001},
            msg::OwnerChanged{2001, 3},
            msg::Streams{{{1001, 2, "\x01\x01\x02\x01\x00\x00\x00"}}},
            msg::CallReceived{7, 2, "Del", net::encode_values({})},
            Error{0x0B, Refusal::NotOwner, "view 1001 is not yours"},
            Pong{12},
            msg::OperationFailed{msg::Operation::Rejoin, net::ErrorCode::NoSuchRoom, "no such room"},
            msg::SeatToken{std::string(16, '\x5a')},
            msg::PlayerReturned{3},
            Redirect{"ws://10.0.0.3:7350/", std::string("sealed\0ticket", 13)}};
}

// Messages hold plain records; comparing their encodings compares every field.
template <class M>
std::string bytes_of(const std::vector<M>& ms) {
    // encode appends to p instead of replacing it, which is how several messages come to lie back
    // to back in one packet.
    std::string p;
    for (const M& m : ms) encode(m, p);
    return p;
}

TEST(Wire, EveryKindSurvivesARoundTripInOnePacket) {
    auto client = every_client_kind();
    std::string packet = bytes_of(client);
    std::vector<ClientMessage> back;
    auto err = decode_client_packet(packet, back);
    // The detail is read only when the assertion fails, and then err holds a value. Stopping here
    // also keeps the indexing below away from a list that was not filled.
    ASSERT_FALSE(err) << err->detail;
    ASSERT_EQ(back.size(), client.size());
    // The variant index shows that each message came back as the same kind; the byte comparison
    // after the loop then covers the contents.
    for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(back[i].index(), client[i].index()) << i;
    EXPECT_EQ(bytes_of(back), packet);
    EXPECT_EQ(std::get<msg::Call>(back[13]).args, std::get<msg::Call>(client[13]).args);  // NUL travels

    auto server = every_server_kind();
    std::string spacket = bytes_of(server);
    std::vector<ServerMessage> sback;
    auto serr = decode_server_packet(spacket, sback);
    ASSERT_FALSE(serr) << serr->detail;
    ASSERT_EQ(sback.size(), server.size());
    EXPECT_EQ(bytes_of(sback), spacket);
    EXPECT_EQ(std::get<msg::RoomJoined>(sback[5]).players[1].nickname, "bob");
}

// StreamsWriter builds a Streams message piece by piece, with begin, then add for each view, then
// finish into a string. Its bytes must equal those of the generic encoder, so a change to the
// layout of Streams has to be made in both.
TEST(Wire, StreamsWriterMatchesTheGenericEncoder) {
    StreamsWriter w;
    w.begin();
    w.add(1001, 3, "abc");
    w.add(1002, 4, "");
    std::string fast;
    w.finish(fast);
    std::string generic = encode_packet(ServerMessage{msg::Streams{{{1001, 3, "abc"}, {1002, 4, ""}}}});
    EXPECT_EQ(fast, generic);
    std::string none;
    // Nothing was added since the previous finish, so this one must write no bytes at all, not
    // even a message with an empty list.
    w.finish(none);
    EXPECT_TRUE(none.empty());
}

struct BadPacket {
    const char* name;
    std::string bytes;
    Fault fault;
};

// Takes the string by value, so the well-formed packet can be spoiled again for the next case. The
// offset must lie inside the string.
std::string with_byte(std::string s, size_t at, char b) {
    s[at] = b;
    return s;
}

TEST(Wire, MalformedClientPacketsAreRefusedWhole) {
    // Offsets used below: byte 0 is the kind, byte 1 the body length, byte 2 the type of the first
    // field, and then 1001 = 0x3e9 follows with its low byte first. Cutting to 5 bytes therefore
    // leaves 3 of the 5 body bytes that the length promises.
    const std::string destroy = encode_packet(ClientMessage{msg::Destroy{1001}});  // 0B 05 03 e9 03 00 00
    // The protocol version sits at offset 3, after the kind, the length and the field's type byte,
    // which is why the version cases overwrite that byte.
    const std::string hello = encode_packet(ClientMessage{msg::Hello{"a", "1", ""}});
    // The count is the varint ff ff ff ff 0f, that is 4294967295. No elements follow, yet the
    // expected fault is TooLarge, so the cap has to be tested before the remaining bytes. The next
    // packet claims 0x7f = 127 elements, which passes the cap and fails as Truncated.
    std::string big_list = std::string("\x0D\x06\x08\xff\xff\xff\xff\x0f", 8);
    std::string huge_count = std::string("\x0D\x02\x08\x7f", 4);
    const BadPacket cases[] = {
        {"empty", "", Fault::Empty},
        {"kind only", "\x0B", Fault::Truncated},
        {"length past the end", destroy.substr(0, 5), Fault::Truncated},
        {"field cut short", std::string("\x0B\x03\x03\xe9\x03", 5), Fault::Truncated},
        {"unknown kind", with_byte(destroy, 0, '\x3f'), Fault::UnknownKind},
        {"server kind from a client", with_byte(destroy, 0, '\x4e'), Fault::WrongDirection},
        {"str where i32 belongs", with_byte(destroy, 2, '\x04'), Fault::BadFieldType},
        {"type byte zero", with_byte(destroy, 2, '\x00'), Fault::BadFieldType},
        {"bool of 2", std::string("\x07\x02\x01\x02", 4), Fault::BadValue},
        {"call target out of range", std::string("\x0E\x0C\x03\x05\x00\x00\x00\x04\x01x\x02\x07\x05\x00", 14),
         Fault::BadValue},
        {"trailing bytes in a body", std::string("\x07\x03\x01\x01\x00", 5), Fault::TrailingBytes},
        {"list longer than the packet", huge_count, Fault::Truncated},
        {"list count over the cap", big_list, Fault::TooLarge},
        {"varint of six bytes", std::string("\x0B\xff\xff\xff\xff\xff\x01", 7), Fault::BadValue},
        {"other protocol version", with_byte(hello, 3, '\x09'), Fault::VersionMismatch},
        {"a client of the version before seats were held", with_byte(hello, 3, '\x01'), Fault::VersionMismatch},
        {"good message then garbage", destroy + "\x3f", Fault::UnknownKind},
    };
    for (const auto& c : cases) {
        // Starting with one message makes an unwanted addition visible. The last case shows why:
        // its Destroy is valid and is decoded first, but must not reach out once the byte after it
        // is refused.
        std::vector<ClientMessage> out{msg::Goodbye{}};
        auto err = decode_client_packet(c.bytes, out);
        ASSERT_TRUE(err) << c.name;
        EXPECT_EQ(err->fault, c.fault) << c.name << ": " << err->detail;
        EXPECT_EQ(out.size(), 1u) << c.name << ": a refused packet must add nothing";
    }
}

TEST(Wire, LimitsBoundNamesBlobsAndPackets) {
    Limits tight;
    tight.max_name_bytes = 4;
    tight.max_blob_bytes = 8;
    tight.max_packet_bytes = 64;
    std::vector<ClientMessage> out;
    // Limits are inclusive: four bytes pass a limit of four and the fifth is refused.
    EXPECT_FALSE(decode_client_packet(encode_packet(ClientMessage{msg::SetNickname{"abcd"}}), out, tight));
    auto name = decode_client_packet(encode_packet(ClientMessage{msg::SetNickname{"abcde"}}), out, tight);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->fault, Fault::TooLarge);
    // Nine bytes against a blob limit of 8, while the name has just the four allowed and the whole
    // packet stays under 64 bytes, so the blob is what gets refused.
    msg::Call call{5, "Chat", net::CallTarget::All, std::string(9, 'x')};
    auto blob = decode_client_packet(encode_packet(ClientMessage{call}), out, tight);
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->fault, Fault::TooLarge);
    msg::RejoinRoom rejoin{"r", 1, std::string(Limits{}.max_token_bytes, 't')};
    EXPECT_FALSE(decode_client_packet(encode_packet(ClientMessage{rejoin}), out));
    rejoin.token.push_back('t');
    auto token = decode_client_packet(encode_packet(ClientMessage{rejoin}), out);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->fault, Fault::TooLarge);
    std::string many;
    // Each Destroy takes 7 bytes and is fine alone; ten make 70, over the 64 allowed for a packet.
    for (int i = 0; i < 10; ++i) encode(ClientMessage{msg::Destroy{i}}, many);
    auto pk = decode_client_packet(many, out, tight);
    ASSERT_TRUE(pk);
    EXPECT_EQ(pk->fault, Fault::TooLarge);
}

TEST(Wire, NonFinitePositionsAreRefused) {
    msg::Spawn s;
    s.position = {0, std::numeric_limits<float>::quiet_NaN(), 0};
    std::vector<ClientMessage> out;
    auto err = decode_client_packet(encode_packet(ClientMessage{s}), out);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->fault, Fault::BadValue);
    // Back to a finite position, so the refusal below cannot come from the NaN.
    s.position = {0, 0, 0};
    s.rotation.w = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(decode_client_packet(encode_packet(ClientMessage{s}), out));
}

// The non-allocating payload walk must accept exactly what the peers' decoder accepts.
TEST(Wire, PayloadChecksAgreeWithTheValueDecoder) {
    const std::string good_values = net::encode_values({true, int32_t{-1}, 2.5f, std::string("t"), Vec3{1, 2, 3},
                                                         Quat{1, 0, 0, 0}, std::monostate{}});
    const std::string good_segments = net::encode_segments({{1.0f}, {}, {std::string("ab")}});
    // The literal holding "ab" is split because a hex escape swallows all hex digits after it:
    // "\x05ab" would be read as one escape instead of three characters.
    const std::string cases[] = {
        good_values,
        good_segments,
        "",
        std::string("\x01", 1),
        std::string("\x01\x01\x02", 3),          // bool 2
        std::string("\x01\x09", 2),              // unknown tag
        std::string("\x01\x04\x05" "ab", 5),     // text shorter than said
        std::string("\x02\x00\x00", 3),          // two nulls, or two empty segments
        std::string("\x00\x00", 2),              // a byte after an empty list
        good_values + "x",
        std::string("\x7f", 1),                  // count beyond the bytes
        std::string("\x01\x02\x01\x00", 4),      // truncated int32
    };
    net::DecodeLimits lim;
    for (const std::string& c : cases) {
        // Every sample goes through both checks, whichever of the two formats it was written for,
        // since the same bytes may be valid as one and not as the other.
        std::string e1, e2;
        EXPECT_EQ(check_values(c, lim, e1), bool(net::decode_values(c, lim))) << log_hex(c);
        EXPECT_EQ(check_segments(c, lim, e2), bool(net::decode_segments(c, lim))) << log_hex(c);
    }
    std::string e;
    // Agreement alone would also hold if check and decoder both refused everything, so the two
    // good payloads must be accepted outright.
    EXPECT_TRUE(check_values(good_values, lim, e)) << e;
    EXPECT_TRUE(check_segments(good_segments, lim, e)) << e;
}

}  // namespace
}  // namespace quellmir::platform::wire
