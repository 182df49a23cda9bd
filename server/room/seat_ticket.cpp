/*
 * Turns a seat ticket into a string of packed fields followed by a 32-byte HMAC-SHA256, and checks
 * such strings when they come back. issue() stamps expiry and nonce, packs, then appends the MAC
 * of the packed bytes; redeem() splits the two, recomputes the MAC and then tests node, expiry and
 * reuse in that order. pack() and unpack() must list the same fields in the same order. Only the
 * table of used nonces changes after construction, and redeem() guards it with the mutex.
 */
#include "seat_ticket.h"

#include <openssl/hmac.h>

#include <random>

#include "pack.h"
#include "platform/digest/md5.h"

namespace quellmir::server {

namespace {

constexpr size_t kMacBytes = 32;
constexpr uint32_t kTicketFormat = 1;

// Four 32-bit draws give 16 raw bytes, not printable text. The device is per thread, so concurrent
// issue() calls share nothing here.
std::string nonce() {
    static thread_local std::random_device rd;
    std::string n;
    for (int i = 0; i < 4; ++i) {
        uint32_t v = rd();
        n.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    return n;
}

std::string pack(const room::SeatTicket& t) {
    Packer p;
    p.u32(kTicketFormat);
    p.u32(static_cast<uint32_t>(t.op));
    p.str(t.node);
    p.str(t.region);
    p.str(t.version);
    p.str(t.room);
    p.str(t.nickname);
    p.str(t.lobby.name);
    p.u32(static_cast<uint32_t>(t.lobby.type));
    p.i64(t.options.max_players);
    // Visible and open without cleanup packs as 1 | 2 = 3; unpack() tests the same bits.
    p.u32((t.options.is_visible ? 1u : 0u) | (t.options.is_open ? 2u : 0u) | (t.options.cleanup_on_leave ? 4u : 0u));
    p.i64(t.options.player_ttl_ms);
    p.i64(t.options.empty_room_ttl_ms);
    p.i64(t.options.rejoin_grace_ms);
    p.i64(t.actor);
    p.str(t.token);
    p.i64(t.expires_ms);
    p.str(t.nonce);
    return std::move(p.bytes());
}

// Sets `op` as soon as it is in range, so a refusal can still carry it; until the seal is checked
// it is only what the input claims.
std::optional<room::SeatTicket> unpack(std::string_view b, room::SeatTicket::Op& op) {
    Unpacker u(b);
    room::SeatTicket t;
    if (u.u32() != kTicketFormat) return std::nullopt;
    uint32_t o = u.u32();
    if (o < 1 || o > 4) return std::nullopt;
    t.op = op = static_cast<room::SeatTicket::Op>(o);
    t.node = u.str();
    t.region = u.str();
    t.version = u.str();
    t.room = u.str();
    t.nickname = u.str();
    t.lobby.name = u.str();
    if (u.u32() != 0) return std::nullopt;  // the one lobby type there is
    t.options.max_players = static_cast<int32_t>(u.i64());
    uint32_t flags = u.u32();
    t.options.is_visible = flags & 1u;
    t.options.is_open = flags & 2u;
    t.options.cleanup_on_leave = flags & 4u;
    t.options.player_ttl_ms = static_cast<int32_t>(u.i64());
    t.options.empty_room_ttl_ms = static_cast<int32_t>(u.i64());
    t.options.rejoin_grace_ms = static_cast<int32_t>(u.i64());
    t.actor = static_cast<int32_t>(u.i64());
    t.token = u.str();
    t.expires_ms = u.i64();
    t.nonce = u.str();
    if (!u.done()) return std::nullopt;
    return t;
}

}  // namespace

std::string TicketBook::mac(std::string_view payload) const {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
         reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), out, &len);
    return std::string(reinterpret_cast<const char*>(out), len);
}

std::string TicketBook::issue(room::SeatTicket t, int64_t now_ms) const {
    // The redeeming node compares this with its own now_ms, so both need the same time base.
    // Issued at 5000 with a ttl of 3000, a ticket passes at 8000 and is refused at 8001.
    t.expires_ms = now_ms + ttl_ms_;
    t.nonce = nonce();
    std::string sealed = pack(t);
    sealed += mac(sealed);
    return sealed;
}

room::Redeemed TicketBook::redeem(std::string_view sealed, int64_t now_ms) {
    room::Redeemed r;
    // Shorter input would make the subtraction below wrap around.
    if (sealed.size() <= kMacBytes) {
        r.error = "it is not a seat ticket";
        return r;
    }
    std::string_view payload = sealed.substr(0, sealed.size() - kMacBytes);
    auto t = unpack(payload, r.op);
    // Malicious users may try to write their own ticket to a full or hidden room: only the
    // seal decides, compared in constant time.
    if (!platform::digest::equal_constant_time(mac(payload), sealed.substr(payload.size()))) {
        r.error = "its seal does not match (forged or altered)";
        return r;
    }
    if (!t) {
        r.error = "it cannot be read";
        return r;
    }
    if (t->node != node_) {
        r.error = "it is for another server of the cluster";
        return r;
    }
    if (t->expires_ms < now_ms) {
        r.error = "it has expired";
        return r;
    }
    std::lock_guard lock(mu_);
    if (now_ms - last_purge_ms_ > 1000) {
        // Uses the same comparison as the expiry check, so no nonce is forgotten while its ticket
        // could still pass.
        for (auto it = used_.begin(); it != used_.end();)
            it = it->second < now_ms ? used_.erase(it) : std::next(it);
        last_purge_ms_ = now_ms;
    }
    // Lookup and insertion are one step under the lock: of two simultaneous attempts, one wins.
    if (!used_.emplace(t->nonce, t->expires_ms).second) {
        r.error = "it has been used already";
        return r;
    }
    r.ticket = std::move(t);
    return r;
}

}  // namespace quellmir::server
