// Keys, mouse and touch: what starts a showing, races the scroller and ends
// it (part of app.js: see common.js).

// A press of the start gesture's double-click or double tap comes within this.
const gesture_ms = 500;
// A touch held longer than this races the scroller; a shorter one quits.
const hold_ms = 250;

let wants_start = false;
let space = false;
let quit = false;

// The gesture that started the intro is not the one that ends it: the
// key or touch that started it must be let go first, and presses of a
// double-click or double tap belong to it.
let held_key = null;
let gesture_until = 0;
let touch = null;      // the touch down while running: {id, timer, racing}

// The start and end screens: the gesture that starts the intro (and
// lets the browser start its sound) is not taken as the key that ends
// it. A gesture before the program has loaded starts it once loaded.
function start_gesture() {
    if (phase !== 'start' && phase !== 'end')
        return;
    wake_sound();
    if (!intro) {
        wants_start = true;
        show_progress();
        if (phase === 'start' && !loading.textContent.includes('when loaded'))
            loading.textContent = 'Starting when loaded…';
    } else {
        begin();
    }
}

function is_space(e) {
    return e.code === 'Space' || e.key === ' ';
}

// The buttons, which take Enter and Space as buttons do.
function is_control(target) {
    return target instanceof Element && target.closest('.control, .start-button') !== null;
}

// Under less motion, a key or click beside the Start button starts
// nothing and moves the focus to the button, which says what to press.
function deliberate_only() {
    if (!less_motion.matches)
        return false;
    const button = phase === 'end' ? again_button : start_button;
    if (!button.hidden)
        button.focus();
    return true;
}

// Times are the events' own, so a busy page does not stretch them.
function in_gesture(e) {
    return held_key !== null || e.timeStamp < gesture_until;
}

document.addEventListener('keydown', (e) => {
    // Modifiers alone and the browser's own shortcuts are not the intro's.
    if (['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock', 'Fn'].includes(e.key) || e.ctrlKey || e.metaKey || e.altKey)
        return;
    if (is_control(e.target) && (e.key === 'Enter' || is_space(e)))
        return;
    if (phase === 'running') {
        e.preventDefault();
        if (is_space(e)) {
            space = true;
        } else if (!e.repeat && !in_gesture(e)) {
            quit = true;
            held_key = e.code;
        }
    } else if (e.key !== 'Tab' && e.key !== 'Escape') {
        // Tab moves to the controls; Escape leaves full screen. The key
        // that ended the intro, held on, starts nothing.
        e.preventDefault();
        if (!e.repeat && e.code !== held_key && !deliberate_only()) {
            held_key = e.code;
            start_gesture();
        }
    }
});
document.addEventListener('keyup', (e) => {
    if (e.code === held_key)
        held_key = null;
    if (is_space(e))
        space = false;
});
window.addEventListener('blur', () => {
    held_key = null;
});

// A mouse button ends the intro as soon as it goes down, unless it is
// the second press of the double-click that started it; a touch ends it
// when lifted, unless held longer than a moment, which races the
// scroller as Space does. Starting waits for the whole click or tap, as
// browsers start sound only then. The controls are neither.
let pointer_kind = 'mouse';
document.addEventListener('pointerdown', (e) => {
    pointer_kind = e.pointerType;
    if (phase !== 'running' || is_control(e.target) || e.pointerType !== 'touch')
        return;
    e.preventDefault();
    if (in_gesture(e) || touch)
        return;
    touch = {id: e.pointerId, racing: false};
    touch.timer = setTimeout(() => {
        touch.racing = true;
        space = true;
    }, hold_ms);
});
document.addEventListener('mousedown', (e) => {
    if (phase !== 'running' || is_control(e.target) || pointer_kind === 'touch')
        return;
    e.preventDefault();
    if (e.detail < 2 && !in_gesture(e))
        quit = true;
});
function touch_up(e, cancelled) {
    if (!touch || e.pointerId !== touch.id)
        return;
    clearTimeout(touch.timer);
    if (touch.racing)
        space = false;
    else if (!cancelled && phase === 'running')
        quit = true;
    touch = null;
}
document.addEventListener('pointerup', (e) => touch_up(e, false));
document.addEventListener('pointercancel', (e) => touch_up(e, true));
document.addEventListener('click', (e) => {
    if (is_control(e.target) || (phase !== 'start' && phase !== 'end') || deliberate_only())
        return;
    gesture_until = e.timeStamp + gesture_ms;
    start_gesture();
});
for (const button of [start_button, again_button]) {
    button.addEventListener('click', (e) => {
        gesture_until = e.timeStamp + gesture_ms;
        start_gesture();
    });
}
document.addEventListener('contextmenu', (e) => e.preventDefault());
