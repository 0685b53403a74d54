// SPDX-License-Identifier: MIT
// Uses of the package that its declarations must accept, and ones they must
// not, without Node's types.
import { formats, load, type Format } from 'quib';

const quib = await load({ simd: false });
const text: string = quib.convert('{\\rtf1 x}', 'rtf', 'html');
const bytes: Uint8Array = quib.convert(new Uint8Array(1), 'html', 'text', { fontSizes: true });
const names: readonly Format[] = formats;
const held: number = quib.memory().heapInUse;
// @ts-expect-error: not a format name
quib.convert('x', 'pdf', 'html');
const converter = new quib.Converter('rtf', 'html', { fontSizes: true });
const piece: Uint8Array = converter.push(new Uint8Array(1));
const stream = quib.createStream({ from: 'html', to: 'text' });
const size: number = stream.memory().size;
// @ts-expect-error: a stream needs its formats
quib.createStream({ from: 'rtf' });
const plain = await load({ streams: false });
// @ts-expect-error: loaded without the streaming module
plain.createStream({ from: 'rtf', to: 'html' });
console.log(text, bytes, names, held, quib.simd, piece, converter.finish(), stream, size, plain.simd);
