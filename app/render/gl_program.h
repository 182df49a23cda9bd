#pragma once
// A linked GL program with its uniform locations looked up by name once.
#include <string>
#include <unordered_map>

#include "app/render/gl.h"

namespace quellmir::app::render {

class GlProgram {
public:
    GlProgram() = default;
    ~GlProgram();
    GlProgram(const GlProgram&) = delete;
    GlProgram& operator=(const GlProgram&) = delete;

    // Compiles both stages (bodies without a version line) and links. False with the
    // compiler's log in `error`.
    bool build(const char* name, const char* vertex_body, const char* fragment_body, std::string& error);
    void use() const { glUseProgram(id_); }
    GLint uniform(const char* name);  // -1 when the program has no such uniform
    GLuint id() const { return id_; }

private:
    GLuint id_ = 0;
    std::unordered_map<std::string, GLint> uniforms_;
};

}  // namespace quellmir::app::render
