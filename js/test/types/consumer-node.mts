// SPDX-License-Identifier: MIT
// With Node's types, the stream is one that Node's streams pipe into.
import { createReadStream } from 'node:fs';
import { load } from 'quib';

const quib = await load();
createReadStream('in.rtf').pipe(quib.createStream({ from: 'rtf', to: 'html' })).pipe(process.stdout);
