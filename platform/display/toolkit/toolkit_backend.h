// What the two backends that show pictures through the toolkit on an X server have in common
// for their owner: the desktop (desktop/desktop_backend.h) and the xscreensaver window
// (xscreensaver/host_window_backend.h).
#pragma once

#include <memory>
#include <string>

#include "platform/display/display_backend.h"

namespace display {

class ToolkitPictures;

struct ToolkitOptions {
    // How pictures reach the screen: through the toolkit's renderer, which scales on the
    // graphics processor, or scaled by our own code on the processor and copied to the server
    // (presentation/software_presenter.h). Automatic takes the toolkit where it runs on a real
    // graphics processor and the processor elsewhere (no driver, a software OpenGL, someone
    // else's window).
    enum class Presentation { Automatic, Toolkit, Processor };

    bool vsync = true;  // false: presentation never waits for a retrace (WINSIM_VSYNC=0)
    Presentation presentation = Presentation::Automatic;
};

class ToolkitBackend : public Backend {
  public:
    // Destroys every window left, shows the pointer and closes the connection; later calls do
    // nothing. Also done by the destructor.
    virtual void ShutDown() = 0;
    // Waits until every picture handed to Present is on the screen.
    virtual void FinishPresenting() = 0;
    virtual bool ConnectionLost() const = 0;

    // Shown through the backend's pictures (toolkit_pictures.h).
    void Present(int monitorIndex, const ImageView& image) override;
    void WaitForRetrace(int monitorIndex) override;
    // One context at a time: a second is refused while the first lives.
    std::unique_ptr<OpenGlWindows> OpenGl(std::string& error) override;
    // Pictures shown on a monitor so far, and how many a second from its first to its last.
    int PresentCount(int monitorIndex) const override;
    double PresentRate(int monitorIndex) const;
    // How a monitor's pictures are shown ("toolkit: opengl", "processor: MIT-SHM", ...), empty
    // before its first picture.
    std::string PresentationName(int monitorIndex) const;

  protected:
    // The backend's own pictures, a member made after this base: used only once it is made.
    explicit ToolkitBackend(ToolkitPictures& pictures) : pictures_(pictures) {}

  private:
    ToolkitPictures& pictures_;
};

}  // namespace display
