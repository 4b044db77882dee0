// Last of app.js's parts: everything above is in place, so the loading
// begins.
load();
