// SPDX-License-Identifier: MIT
// Runs before the page's module, in any browser (so written without newer
// syntax): when the module cannot load or start, the status line says why in
// words instead of "Loading" for ever.
(function () {
  function status() {
    return document.getElementById('status');
  }
  // Only while the page is still loading: later errors are the page's own.
  function loading() {
    return status() === null || status().textContent.indexOf('Loading') === 0;
  }
  function say(text) {
    if (status() === null) {
      document.addEventListener('DOMContentLoaded', function () { say(text); });
      return;
    }
    status().textContent = text;
  }
  if (!('noModule' in HTMLScriptElement.prototype)) {
    say('The converter cannot start: this browser does not run module scripts. A recent Chromium, Firefox or Safari does.');
  } else if (typeof WebAssembly !== 'object') {
    say('The converter cannot start: this browser does not run WebAssembly, or it is turned off.');
  }
  window.addEventListener('error', function (event) {
    if (!loading()) return;
    var script = event.target;
    if (script instanceof HTMLScriptElement && script.type === 'module') {
      say(location.protocol === 'file:'
        ? 'The converter could not be loaded: this browser does not let a page opened from a file load ' +
          'the script beside it. Open quib.html instead, which carries everything inside it, or serve ' +
          'this folder (make serve).'
        : 'The converter could not be loaded: ' + script.src + ' did not load.');
    } else if (event instanceof ErrorEvent) {
      say('The converter could not start: ' + event.message);
    }
  }, true);
}());
