#pragma once

namespace marlovent::host::gtk {

// Makes the pages' prefers-color-scheme, which WebKit takes from GTK's dark
// preference and the GTK theme's name, follow the desktop's light or dark
// choice as well: the appearance portal's `color-scheme`
// (org.freedesktop.appearance), read at start and on every change, sets
// GTK's preference for this process; where the portal has no preference
// (or no portal answers) the GTK theme's own preference stands. Main
// thread, after gtk_init, before the first window.
void follow_desktop_color_scheme();

}  // namespace marlovent::host::gtk
