// Uses of the package that its declarations must accept, and one they must not.
import { formats, load, type Format } from 'quib';

const quib = await load({ simd: false });
const text: string = quib.convert('{\\rtf1 x}', 'rtf', 'html');
const bytes: Uint8Array = quib.convert(new Uint8Array(1), 'html', 'text', { fontSizes: true });
const names: readonly Format[] = formats;
const held: number = quib.memory().heapInUse;
// @ts-expect-error: not a format name
quib.convert('x', 'pdf', 'html');
console.log(text, bytes, names, held, quib.simd);
