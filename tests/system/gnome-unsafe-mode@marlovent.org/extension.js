// The tests' headless shell: it lets the tests take screenshots through
// org.gnome.Shell.Screenshot, which the shell allows only its own programs,
// and starts on the desktop rather than in the overview, so that a new
// window takes the focus as it does once a person has left the overview.
'use strict';

const Main = imports.ui.main;

function init() {
    let startup = 0;
    return {
        enable() {
            global.context.unsafe_mode = true;
            if (Main.layoutManager._startingUp)
                startup = Main.layoutManager.connect('startup-complete', () => Main.overview.hide());
            else
                Main.overview.hide();
        },
        disable() {
            if (startup)
                Main.layoutManager.disconnect(startup);
            startup = 0;
            global.context.unsafe_mode = false;
        },
    };
}
