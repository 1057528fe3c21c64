/*
 * Draws one textured quad through an OSMesa context into a plain vector of pixels, target_, which
 * Mesa writes and Pixels copies out. The constructor makes the context over that memory, then
 * Build compiles the program, uploads the palette and sets the state that stays the same between
 * frames, so Draw has only the coefficients to set. Failures in set-up are left in error_, the one
 * thing ok() looks at.
 */
#include "bench/osmesa_frame.h"

// Must come before the GL headers: it makes them declare the functions past OpenGL 1.x, such as
// glCreateShader.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>

#include <cstdlib>

#include "model/palette.h"

namespace bench {

namespace {

const int kPaletteSize = 256;

const char* const kVertexSource = R"(#version 120
attribute vec3 position;
attribute vec2 planePoint;
uniform vec2 pixelCentreShift;
varying vec2 texCoord;
void main() {
    gl_Position = vec4(position.xy + pixelCentreShift, position.z, 1.0);
    texCoord = planePoint;
}
)";

// The saver's pixel program line for line; log() of abs() stands for the logarithm
// instruction, which works on the magnitude of its operand.
const char* const kPixelSource = R"(#version 120
uniform sampler2D psAlbedo;
uniform vec4 cx1;
uniform vec2 cx2;
uniform vec4 cy1;
uniform vec2 cy2;
varying vec2 texCoord;
void main() {
    vec2 newCoord = texCoord;
    vec4 v;
    v = vec4(1.0, newCoord.x * newCoord.x, newCoord.y * newCoord.y, newCoord.x * newCoord.y);
    newCoord = vec2(dot(v, cx1) + dot(newCoord, cx2), dot(v, cy1) + dot(newCoord, cy2));
    v = vec4(1.0, newCoord.x * newCoord.x, newCoord.y * newCoord.y, newCoord.x * newCoord.y);
    newCoord = vec2(dot(v, cx1) + dot(newCoord, cx2), dot(v, cy1) + dot(newCoord, cy2));
    v = vec4(1.0, newCoord.x * newCoord.x, newCoord.y * newCoord.y, newCoord.x * newCoord.y);
    newCoord = vec2(dot(v, cx1) + dot(newCoord, cx2), dot(v, cy1) + dot(newCoord, cy2));
    v = vec4(1.0, newCoord.x * newCoord.x, newCoord.y * newCoord.y, newCoord.x * newCoord.y);
    newCoord = vec2(dot(v, cx1) + dot(newCoord, cx2), dot(v, cy1) + dot(newCoord, cy2));
    newCoord = log(abs(newCoord));
    gl_FragColor = texture2D(psAlbedo, 0.07 * newCoord);
}
)";

// The quad of the saver (plane point twice the position), a little larger than the target so
// that the half-pixel shift below leaves no edge row or column uncovered; the plane points
// grow with it, so every pixel still gets the saver's value.
const float kOverscan = 1.01f;
const float kQuad[4][5] = {
    {kOverscan, kOverscan, 0.0f, 2.0f * kOverscan, 2.0f * kOverscan},
    {-kOverscan, kOverscan, 0.0f, -2.0f * kOverscan, 2.0f * kOverscan},
    {kOverscan, -kOverscan, 0.0f, 2.0f * kOverscan, -2.0f * kOverscan},
    {-kOverscan, -kOverscan, 0.0f, -2.0f * kOverscan, -2.0f * kOverscan},
};

// Mirrors the clear colour of the saver's frame (0xFF4C6680).
const float kClear[4] = {0x4C / 255.0f, 0x66 / 255.0f, 0x80 / 255.0f, 1.0f};

// Returns the shader name even when compiling fails; the outcome travels through error, untouched
// on success, so Build compiles both shaders and tests once. If both fail, the second log replaces
// the first.
GLuint Compile(GLenum kind, const char* source, std::string& error) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        error = std::string("GLSL compile: ") + log;
    }
    return shader;
}

}  // namespace

// Zero for program or texture means not made yet, which the destructor relies on.
struct OsmesaFrame::Gl {
    OSMesaContext context = nullptr;
    GLuint program = 0;
    GLuint texture = 0;
    GLint cx1 = -1, cx2 = -1, cy1 = -1, cy2 = -1;
    GLint position = -1, planePoint = -1;
};

OsmesaFrame::OsmesaFrame(int width, int height, int threads)
    : width_(width),
      height_(height),
      target_(static_cast<size_t>(width) * height),
      gl_(std::make_unique<Gl>()) {
    // Both variables must be set before the context is made; the last argument replaces a value
    // inherited from the shell.
    setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    // Name and value pairs, ended by a lone zero. Draw clears and writes colour only, so the other
    // buffers get no bits.
    const int attributes[] = {OSMESA_FORMAT,
                              OSMESA_BGRA,
                              OSMESA_DEPTH_BITS,
                              0,
                              OSMESA_STENCIL_BITS,
                              0,
                              OSMESA_ACCUM_BITS,
                              0,
                              0};
    gl_->context = OSMesaCreateContextAttribs(attributes, nullptr);
    if (!gl_->context) {
        error_ = "OSMesaCreateContextAttribs failed";
        return;
    }
    // Mesa draws straight into this memory from now on, so target_ must not be resized or
    // reallocated while the context lives.
    if (!OSMesaMakeCurrent(gl_->context, target_.data(), GL_UNSIGNED_BYTE, width_, height_)) {
        error_ = "OSMesaMakeCurrent failed";
        return;
    }
    OSMesaPixelStore(OSMESA_Y_UP, 0);  // row 0 of the buffer is the top row, as on our device
    // The result can be dropped because Build has put any failure in error_.
    Build();
}

OsmesaFrame::~OsmesaFrame() {
    if (!gl_->context) return;
    // GL names belong to a context, so this one has to be current for the deletes; another frame
    // may have been current until now.
    OSMesaMakeCurrent(gl_->context, target_.data(), GL_UNSIGNED_BYTE, width_, height_);
    if (gl_->texture) glDeleteTextures(1, &gl_->texture);
    if (gl_->program) glDeleteProgram(gl_->program);
    OSMesaDestroyContext(gl_->context);
}

bool OsmesaFrame::Build() {
    GLuint vertex = Compile(GL_VERTEX_SHADER, kVertexSource, error_);
    GLuint pixel = Compile(GL_FRAGMENT_SHADER, kPixelSource, error_);
    if (!error_.empty()) return false;
    gl_->program = glCreateProgram();
    glAttachShader(gl_->program, vertex);
    glAttachShader(gl_->program, pixel);
    glLinkProgram(gl_->program);
    // Attached shaders are only marked here and go away with the program.
    glDeleteShader(vertex);
    glDeleteShader(pixel);
    GLint linked = GL_FALSE;
    glGetProgramiv(gl_->program, GL_LINK_STATUS, &linked);
    if (!linked) {
        error_ = "GLSL link failed";
        return false;
    }
    // glUniform calls write to the program in use, so this precedes them.
    glUseProgram(gl_->program);
    gl_->cx1 = glGetUniformLocation(gl_->program, "cx1");
    gl_->cx2 = glGetUniformLocation(gl_->program, "cx2");
    gl_->cy1 = glGetUniformLocation(gl_->program, "cy1");
    gl_->cy2 = glGetUniformLocation(gl_->program, "cy2");
    gl_->position = glGetAttribLocation(gl_->program, "position");
    gl_->planePoint = glGetAttribLocation(gl_->program, "planePoint");
    // Texture unit 0, the unit the palette is bound to below.
    glUniform1i(glGetUniformLocation(gl_->program, "psAlbedo"), 0);
    // Direct3D 9 evaluates attributes at integer pixel coordinates, OpenGL at half-integers:
    // moving the quad half a pixel right and down puts the same values on every pixel.
    glUniform2f(glGetUniformLocation(gl_->program, "pixelCentreShift"),
                1.0f / static_cast<float>(width_), -1.0f / static_cast<float>(height_));

    // The palette, row 0 at t = 0 as row 0 is at v = 0 on our device; pixels are B, G, R, 0.
    std::vector<uint32_t> palette = BuildPaletteImage(kPaletteSize, kPaletteSize);
    // The top byte arrives as zero; filling it makes the drawn pixels opaque, so 0x00123456
    // becomes 0xFF123456.
    for (uint32_t& texel : palette) texel |= 0xFF000000u;
    glGenTextures(1, &gl_->texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, gl_->texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kPaletteSize, kPaletteSize, 0, GL_BGRA,
                 GL_UNSIGNED_BYTE, palette.data());
    // The logarithm goes negative for magnitudes below 1, so coordinates leave 0..1: 0.1 gives
    // 0.07 * -2.303 = -0.161, which wraps to 0.839.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The default minifying filter needs a full mipmap chain; with only level 0 uploaded the
    // texture would be incomplete and not sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);

    // No buffer object is bound, so GL keeps these addresses and reads kQuad at each draw; the
    // array must outlive the context. The stride is five floats, 20 bytes.
    glVertexAttribPointer(gl_->position, 3, GL_FLOAT, GL_FALSE, sizeof kQuad[0], &kQuad[0][0]);
    glVertexAttribPointer(gl_->planePoint, 2, GL_FLOAT, GL_FALSE, sizeof kQuad[0], &kQuad[0][3]);
    glEnableVertexAttribArray(gl_->position);
    glEnableVertexAttribArray(gl_->planePoint);
    glViewport(0, 0, width_, height_);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glClearColor(kClear[0], kClear[1], kClear[2], kClear[3]);
    glFinish();
    // Errors stay recorded until asked for, so one test covers the calls above. A missing
    // attribute shows here too: its location -1 is an invalid index.
    if (glGetError() != GL_NO_ERROR) {
        error_ = "OpenGL set-up failed";
        return false;
    }
    return true;
}

// Call only when ok(): the context and program are used unchecked.
void OsmesaFrame::Draw(const CoefficientSet& coefficients) {
    if (OSMesaGetCurrentContext() != gl_->context)
        OSMesaMakeCurrent(gl_->context, target_.data(), GL_UNSIGNED_BYTE, width_, height_);
    glClear(GL_COLOR_BUFFER_BIT);
    // Twelve floats, six per output coordinate: four weights for 1, x*x, y*y and x*y, then two for
    // x and y. For the point (1, 2) the first pass gives x = c[0] + c[1] + 4 c[2] + 2 c[3] + c[4]
    // + 2 c[5].
    glUniform4fv(gl_->cx1, 1, &coefficients.c[0]);
    glUniform2fv(gl_->cx2, 1, &coefficients.c[4]);
    glUniform4fv(gl_->cy1, 1, &coefficients.c[6]);
    glUniform2fv(gl_->cy2, 1, &coefficients.c[10]);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Rendering may still be under way when glDrawArrays returns; without this wait Pixels could
    // copy an unfinished frame and a timing would stop too early.
    glFinish();
}

// A copy, so a later Draw does not change what the caller holds.
std::vector<uint32_t> OsmesaFrame::Pixels() const {
    return target_;
}

}  // namespace bench
