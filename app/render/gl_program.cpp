/*
 * Turns two shader bodies into a linked GL program and caches its uniform locations. Each body
 * gets its version line from native_profile() before compile() hands it to the driver, and build()
 * stops at the first stage that fails, with the driver's log in the error text. The linked
 * program's id is what use() and uniform() work on, so build() has to succeed before either is
 * called.
 */
#include "app/render/gl_program.h"

#include <vector>

#include "app/render/shaders.h"

namespace quellmir::app::render {
namespace {

GLuint compile(GLenum stage, const std::string& src, std::string& log) {
    GLuint s = glCreateShader(stage);
    const char* p = src.c_str();
    glShaderSource(s, 1, &p, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint n = 0;
        glGetShaderiv(s, GL_INFO_LOG_LENGTH, &n);
        // The length counts the closing zero and is 0 when there is no log. One zeroed char at
        // least keeps buf.data() a valid empty string.
        std::vector<char> buf(static_cast<size_t>(n > 1 ? n : 1));
        glGetShaderInfoLog(s, n, nullptr, buf.data());
        log = buf.data();
        glDeleteShader(s);
        return 0;
    }
    return s;
}

}  // namespace

GlProgram::~GlProgram() {
    if (id_) glDeleteProgram(id_);
}

bool GlProgram::build(const char* name, const char* vs_body, const char* fs_body, std::string& error) {
    std::string log;
    GlslProfile profile = native_profile();
    GLuint vs = compile(GL_VERTEX_SHADER, with_version(vs_body, profile), log);
    if (!vs) {
        error = std::string(name) + " vertex shader: " + log;
        return false;
    }
    GLuint fs = compile(GL_FRAGMENT_SHADER, with_version(fs_body, profile), log);
    if (!fs) {
        glDeleteShader(vs);
        error = std::string(name) + " fragment shader: " + log;
        return false;
    }
    id_ = glCreateProgram();
    glAttachShader(id_, vs);
    glAttachShader(id_, fs);
    glLinkProgram(id_);
    // Attached shaders are only marked for deletion here; GL frees them together with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(id_, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint n = 0;
        glGetProgramiv(id_, GL_INFO_LOG_LENGTH, &n);
        std::vector<char> buf(static_cast<size_t>(n > 1 ? n : 1));
        glGetProgramInfoLog(id_, n, nullptr, buf.data());
        error = std::string(name) + " link: " + buf.data();
        glDeleteProgram(id_);
        id_ = 0;
        return false;
    }
    return true;
}

GLint GlProgram::uniform(const char* name) {
    auto it = uniforms_.find(name);
    if (it != uniforms_.end()) return it->second;
    GLint loc = glGetUniformLocation(id_, name);
    // A location of -1 is stored too, so an absent name costs one GL query.
    uniforms_.emplace(name, loc);
    return loc;
}

}  // namespace quellmir::app::render
