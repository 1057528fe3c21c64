// The toolkit connects to the user's D-Bus session bus as it starts, for services the saver never
// uses (input methods, holding off the desktop's own saver). Where the session has no bus, libdbus
// would start one through "dbus-launch --autolaunch": a daemon that outlives the saver and leaves a
// hidden window of its own on the X server.
#pragma once

namespace display {

// Tells libdbus, before the toolkit starts, that there is no session bus when neither
// DBUS_SESSION_BUS_ADDRESS nor the user's bus socket ($XDG_RUNTIME_DIR/bus) names one, so that
// nothing is launched. A bus the session has is left alone.
void KeepTheToolkitFromLaunchingASessionBus();

}  // namespace display
