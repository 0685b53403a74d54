// SPDX-License-Identifier: MIT
'use strict';
// The CommonJS entry point: the converter of quib.mjs, loaded from there.
exports.load = (options) => import('./quib.mjs').then((quib) => quib.load(options));
exports.formats = Object.freeze(['rtf', 'html', 'text']);
