#pragma once
// What the renderer reads of a scene besides its objects: ambient and reflection intensity,
// the sky material's float properties by name ("_AtmosphereThickness"), and linear distance
// fog whose colour follows the sky's horizon.
#include <map>
#include <string>

namespace quellmir::platform::scene {

struct RenderSettings {
    float ambient_intensity = 1.0f;
    float reflection_intensity = 1.0f;
    bool fog = true;
    float fog_start = 80.0f;  // metres from the camera where fog begins
    float fog_end = 450.0f;   // and where it hides everything
    std::map<std::string, float, std::less<>> sky_floats{{"_AtmosphereThickness", 1.0f}};

    float sky_float(const std::string& name) const {
        auto it = sky_floats.find(name);
        return it == sky_floats.end() ? 0.0f : it->second;
    }
    void set_sky_float(const std::string& name, float v) { sky_floats[name] = v; }
};

}  // namespace quellmir::platform::scene
