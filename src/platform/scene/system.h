#pragma once
// A system is a per-runtime service that takes part in the tick: input latches its state,
// the network delivers and sends, physics integrates. Systems run in the order they were added.
namespace quellmir::platform::scene {

class System {
public:
    virtual ~System() = default;
    virtual void begin_frame(double /*unscaled_dt*/) {}  // before anything else in the tick
    virtual void receive() {}                          // step 1: network events
    virtual void physics_update(double /*step_s*/) {}  // step 2, after every on_physics_step
    virtual void end_frame() {}                        // step 6, after deferred destruction
};

}  // namespace quellmir::platform::scene
