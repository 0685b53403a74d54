// SPDX-License-Identifier: MIT
// The same package required from CommonJS.
import quib = require('quib');

quib.load().then((converter) => {
  const text: string = converter.convert('x', 'text', 'rtf');
  console.log(text);
});
