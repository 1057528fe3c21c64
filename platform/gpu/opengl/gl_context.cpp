/*
 * Starts OpenGL without a window through EGL, and tells beforehand whether the machine lists a GPU
 * worth starting it for. Libraries are probed by name before libepoxy needs them, and extensions
 * are checked before the calls that rely on them; a step that fails leaves a sentence in the
 * caller's string. A newly created context is current on the calling thread, which lets its
 * renderer be read at once, and its object owns it until destruction.
 */
#include "platform/gpu/opengl/gl_context.h"

#include <dlfcn.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstdio>

#include "platform/display/opengl_windows.h"

namespace gpu::opengl {

namespace {

// Reading eglGetError also resets it, and a later EGL call replaces it, so this has to run
// straight after the step that failed.
std::string EglErrorText(const char* step) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
    return std::string(step) + " failed (EGL error " + code + ")";
}

std::string GlString(GLenum name) {
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : "";
}

bool LibraryPresent(const char* name) {
    void* library = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
    if (!library) return false;
    dlclose(library);
    return true;
}

// libepoxy loads libEGL on first use and aborts the process when it cannot.
bool EglLibraryPresent() {
    return LibraryPresent("libEGL.so.1");
}

}  // namespace

// Needs a current context, since the strings are read from it. Hardware is judged by the
// renderer's name alone.
RendererInfo CurrentRendererInfo() {
    RendererInfo info;
    info.vendor = GlString(GL_VENDOR);
    info.renderer = GlString(GL_RENDERER);
    info.version = GlString(GL_VERSION);
    info.hardware = !display::IsSoftwareRenderer(info.renderer);
    return info;
}

bool OpenGlLibraryPresent(std::string& reason) {
    if (LibraryPresent("libOpenGL.so.0") || LibraryPresent("libGL.so.1")) return true;
    reason = "no OpenGL library (libOpenGL.so.0 or libGL.so.1)";
    return false;
}

// False means EGL could not be asked. An answer without devices is still true, and
// HasHardwareDevice then turns it into a reason.
bool ListEglDevices(std::vector<EglDevice>& devices, std::string& reason) {
    devices.clear();
    if (!EglLibraryPresent()) {
        reason = "there is no EGL library (libEGL.so.1)";
        return false;
    }
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_device_enumeration") ||
        !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_device_query")) {
        reason = "EGL cannot list its devices";
        return false;
    }
    // Devices beyond the first sixteen are not looked at, and a failed query counts as an empty
    // list.
    EGLDeviceEXT listed[16];
    EGLint count = 0;
    if (!eglQueryDevicesEXT(16, listed, &count)) count = 0;
    for (EGLint i = 0; i < count; ++i) {
        const char* extensions = eglQueryDeviceStringEXT(listed[i], EGL_EXTENSIONS);
        // A device without an extension string gets neither mark, so it does not pass as a GPU.
        const std::string_view list = extensions ? extensions : "";
        EglDevice device;
        device.drm = list.find("EGL_EXT_device_drm") != std::string_view::npos;
        device.drawsOnTheCpu = list.find("EGL_MESA_device_software") != std::string_view::npos;
        devices.push_back(device);
    }
    return true;
}

bool HasHardwareDevice(const std::vector<EglDevice>& devices, std::string& reason) {
    if (devices.empty()) {
        reason = "EGL lists no device";
        return false;
    }
    for (const EglDevice& device : devices) {
        if (device.drm && !device.drawsOnTheCpu) return true;
    }
    reason = "EGL lists no GPU, only a renderer that draws on the CPU";
    return false;
}

std::unique_ptr<HeadlessGlContext> HeadlessGlContext::Create(std::string& error) {
    if (!EglLibraryPresent()) {
        error = "no EGL library (libEGL.so.1)";
        return nullptr;
    }
    if (!OpenGlLibraryPresent(error)) return nullptr;
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless") ||
        !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base")) {
        error = "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)";
        return nullptr;
    }
    EGLDisplay display =
        eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        error = EglErrorText("eglGetPlatformDisplayEXT");
        return nullptr;
    }
    // The display is left initialised: EGL hands every caller the same one, and terminating
    // it would end contexts made elsewhere in the process.
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        error = EglErrorText("eglInitialize");
        return nullptr;
    }
    if (!epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context")) {
        error = "EGL cannot make a context current without a surface";
        return nullptr;
    }
    // The bound API is kept per thread and starts as OpenGL ES, so without this eglCreateContext
    // would not make a desktop OpenGL context.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = EglErrorText("eglBindAPI(EGL_OPENGL_API)");
        return nullptr;
    }
    // Where EGL allows it the context is made without a configuration; elsewhere the first one
    // offered that can render OpenGL is taken.
    EGLConfig config = EGL_NO_CONFIG_KHR;
    if (!epoxy_has_egl_extension(display, "EGL_KHR_no_config_context")) {
        const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLint count = 0;
        if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1) {
            error = "EGL offers no configuration for OpenGL";
            return nullptr;
        }
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                        3,
                                        EGL_CONTEXT_MINOR_VERSION,
                                        3,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        error = EglErrorText("eglCreateContext (OpenGL 3.3 core)");
        return nullptr;
    }
    // From here the object owns the context, so the failing return below destroys it. The error
    // text is built before that, while eglMakeCurrent's code is still the latest.
    std::unique_ptr<HeadlessGlContext> result(new HeadlessGlContext);
    result->display_ = display;
    result->context_ = context;
    if (!result->MakeCurrent()) {
        error = EglErrorText("eglMakeCurrent");
        return nullptr;
    }
    result->info_ = CurrentRendererInfo();
    return result;
}

HeadlessGlContext::~HeadlessGlContext() {
    // EGL puts off destroying a context that is still current, so it is released first. If another
    // context is current, that one is left alone.
    if (eglGetCurrentContext() == context_)
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
}

// Passing no surfaces is allowed because Create has checked for EGL_KHR_surfaceless_context. On
// success this replaces the context the thread had before.
bool HeadlessGlContext::MakeCurrent() {
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

}  // namespace gpu::opengl

namespace gpu::opengl {

// Answers for the calling thread: a context that is current on another thread counts as not
// current here.
bool HeadlessGlContext::IsCurrent() const {
    return eglGetCurrentContext() == context_;
}

}  // namespace gpu::opengl
