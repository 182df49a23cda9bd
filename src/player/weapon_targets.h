#pragma once
// What the player's tools and bullets need of a bot, so the weapons need none of the bots'
// headers: the bots' agent implements this. Damage goes to this peer's copy only; bot health
// is never streamed, and a death seen anywhere is reported to the whole room by the bot itself.
namespace quellmir {

class BotHitTarget {
public:
    virtual ~BotHitTarget() = default;
    // Lowers this copy's health by `damage` and refreshes its floating bar (hp -= damage,
    // then UpDateHP). Health may go below 0; the bot's own death check notices.
    virtual void take_hit(float damage) = 0;
    // An animal drops only meat when struck; every other kind may drop water and meat.
    virtual bool is_animal() const = 0;
};

}  // namespace quellmir
