// The picture's place and scale in the window, and full screen (part of
// app.js: see common.js).

// The largest whole-number scale in device pixels that fits the visible
// viewport, placed on whole device pixels, beside the note when there is
// one. Where that would leave the picture under three quarters of what
// fits (1366x768, or 1600x900 device pixels, allow only 1:1), or under
// 1:1, the whole fit, sharp: see show_sharp.
function fit() {
    const view = window.visualViewport;
    const width = view ? view.width : window.innerWidth;
    const full_height = view ? view.height : window.innerHeight;
    const ratio = window.devicePixelRatio || 1;
    const place = (height) => {
        const fits = Math.min(width * ratio / picture_w, height * ratio / picture_h);
        const whole = Math.floor(fits);
        const scale = whole >= 1 && whole >= fits * 3 / 4 ? whole : fits;
        return {scale, left: Math.max(0, Math.floor((width * ratio - picture_w * scale) / 2)) / ratio,
            top: Math.max(0, Math.floor((height * ratio - picture_h * scale) / 2)) / ratio};
    };
    let p = place(message.hidden ? full_height : Math.min(full_height, message.getBoundingClientRect().top));
    // Above the controls when beside them there is no room.
    const below = controls.getBoundingClientRect();
    if (p.top + picture_h * p.scale / ratio > below.top && p.left + picture_w * p.scale / ratio > below.left)
        p = place(Math.min(below.top, message.hidden ? full_height : message.getBoundingClientRect().top));
    stage.style.width = picture_w * p.scale / ratio + 'px';
    stage.style.height = picture_h * p.scale / ratio + 'px';
    stage.style.left = p.left + (view ? view.offsetLeft : 0) + 'px';
    stage.style.top = p.top + (view ? view.offsetTop : 0) + 'px';
    stage.style.transform = 'none';
    show_sharp(p.scale);
}

// Sharp scaling: the picture enlarged pixel for pixel to the next whole
// multiple on a canvas of its own, which the browser's smooth scaling
// then brings down to the fit, so each pixel's edge blends over at most
// one device pixel. A whole multiple shows the picture itself.
function show_sharp(scale) {
    const next = Math.ceil(scale - 1e-9);
    const wanted = next !== scale;
    if (wanted && (sharp.width !== picture_w * next || sharp.hidden)) {
        sharp.width = picture_w * next;
        sharp.height = picture_h * next;
        sharp_picture.imageSmoothingEnabled = false;
        sharp.hidden = false;
        sharp_picture.drawImage(canvas, 0, 0, sharp.width, sharp.height);
    } else if (!wanted) {
        sharp.hidden = true;
    }
    canvas.style.visibility = wanted ? 'hidden' : '';
}
window.addEventListener('resize', fit);
if (window.visualViewport)
    window.visualViewport.addEventListener('resize', fit);
// Not every change of the device pixel ratio (another screen, the
// browser's zoom) or of the viewport comes with a resize event.
let fitted = '';
setInterval(() => {
    const view = window.visualViewport || {width: window.innerWidth, height: window.innerHeight};
    const now = [window.devicePixelRatio, view.width, view.height].join();
    if (now !== fitted) {
        fitted = now;
        fit();
    }
}, 250);
fit();

if (document.fullscreenEnabled) {
    fullscreen.hidden = false;
    fullscreen.addEventListener('click', () => {
        if (document.fullscreenElement)
            document.exitFullscreen();
        else
            document.documentElement.requestFullscreen().catch(() => {});
    });
}
