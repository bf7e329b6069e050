// The shell lets only its own programs take screenshots; the tests' headless
// shell lets the tests take theirs too.
'use strict';

function init() {
    return {
        enable() { global.context.unsafe_mode = true; },
        disable() { global.context.unsafe_mode = false; },
    };
}
