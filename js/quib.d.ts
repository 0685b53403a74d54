// SPDX-License-Identifier: MIT
// quib in WebAssembly: converts documents between RTF, HTML and plain text, and into Markdown.

// Node's stream interface, where @types/node is present: this empty
// declaration merges with its own. Without Node's types the declarations
// need nothing more, and a stream is typed by what quib adds to it.
declare global {
  namespace NodeJS {
    interface ReadWriteStream {}
  }
}

/** Markdown is an output format of the faithful mode only. */
export type Format = 'rtf' | 'html' | 'text' | 'markdown';

export interface ConvertOptions {
  /** Take font sizes (RTF `\fs`, HTML `<font size>`) from the input. */
  fontSizes?: boolean;
  /** The exact mode: the bytes of the quibw32 program, text as single bytes. */
  exact?: boolean;
  /** Faithful mode: read the input in this charset (a WHATWG label); by default it is found from the document. */
  charset?: string;
  /** Faithful text and Markdown output: break lines at spaces at this many characters; 0 (the default) none. */
  wrap?: number;
  /** Faithful HTML output: the body's content alone, without the document frame. */
  fragment?: boolean;
  /** Faithful Markdown output: pictures by their alt text, `![alt]()`, without the data of their bytes. */
  noPictureData?: boolean;
}

/** The charset a faithful conversion read its input in. */
export interface Charset {
  /** Its name as the WHATWG Encoding Standard spells it: "UTF-8", "windows-1252", "Shift_JIS" ... */
  name: string;
  /** How it was chosen: an undeclared legacy charset is detected as the native program detects it. */
  source: 'bom' | 'declared' | 'detected' | 'default' | 'given';
}

export interface LoadOptions {
  /** The build with WebAssembly SIMD or the one without; by default the engine's support decides. */
  simd?: boolean;
  /**
   * Load the streaming module too (`Converter`, `createStream`); by default
   * under Node only: in a browser, pass `true` for `Converter`.
   */
  streams?: boolean;
}

export interface StreamOptions extends ConvertOptions {
  from: Format;
  to: Format;
}

/** A conversion fed piece by piece, with the same bytes as the one-shot call. */
export interface Converter {
  /**
   * Converts the next piece of the input (a string is sent as UTF-8) and
   * returns the output that is ready, often none.
   * @throws Error once the conversion has finished.
   */
  push(bytes: Uint8Array | string): Uint8Array;
  /** Ends the input and returns the rest of the output. */
  finish(): Uint8Array;
  /** The size of the memory of this conversion's module; 0 once finished. */
  memory(): { size: number };
}

/** What createStream gives: a Node Transform stream. */
export interface QuibStream extends NodeJS.ReadWriteStream {
  /** The size of the memory of this stream's module; 0 once it has ended. */
  memory(): { size: number };
}

export interface ConverterConstructor {
  /** @throws TypeError for a format name other than "rtf", "html", "text" or "markdown", for Markdown as the input, or for Markdown with `exact`. */
  new (from: Format, to: Format, options?: ConvertOptions): Converter;
}

export interface Quib {
  /**
   * Converts a document: faithfully by default (UTF-8 text, an HTML5
   * document in UTF-8, RTF in ASCII), or with `{ exact: true }` exactly as
   * the quibw32 program writes it. A string is encoded as UTF-8 and the output decoded from
   * UTF-8, with U+FFFD for every byte sequence that is not valid UTF-8 (and
   * lone surrogates in the input sent as U+FFFD): pass a Uint8Array for the
   * exact bytes of a document in another character set.
   * @throws TypeError for a format name other than "rtf", "html", "text" or "markdown", for Markdown as the input, or for Markdown with `exact`.
   * @throws RangeError when the document does not fit in memory.
   */
  convert(input: string, from: Format, to: Format, options?: ConvertOptions): string;
  convert(input: Uint8Array, from: Format, to: Format, options?: ConvertOptions): Uint8Array;
  /** Converts as `convert` does, and tells the charset the input was read in (null in exact mode). */
  convertWithCharset(input: string, from: Format, to: Format, options?: ConvertOptions): { output: string; charset: Charset | null };
  convertWithCharset(input: Uint8Array, from: Format, to: Format, options?: ConvertOptions): { output: Uint8Array; charset: Charset | null };
  /**
   * The format quib reads a file as: the one the extension of `name` selects
   * (.rtf; .html, .htm, .xhtml; .txt, .text, in any case), else the one the
   * first bytes show ("{\rtf" RTF, "<" HTML, each after an optional UTF-8
   * byte-order mark and blanks; anything else plain text).
   */
  detect(name: string, bytes: Uint8Array): Format;
  /** Whether this converter runs the SIMD build. */
  readonly simd: boolean;
  /** What the module holds between calls: its heap in use and its memory, in bytes. */
  memory(): { heapInUse: number; size: number };
  /** A conversion fed piece by piece (loaded with `streams`, the default under Node). */
  readonly Converter: ConverterConstructor;
  /**
   * A Node Transform stream that converts what goes through it (loaded with
   * `streams`, the default under Node).
   * @throws Error outside Node.
   */
  createStream(options: StreamOptions): QuibStream;
}

/** A converter loaded with `{ streams: false }`. */
export type QuibWithoutStreams = Omit<Quib, 'Converter' | 'createStream'>;

/** Loads the module (once; later calls share it) and gives a converter. */
export function load(options: LoadOptions & { streams: false }): Promise<QuibWithoutStreams>;
export function load(options?: LoadOptions): Promise<Quib>;

/** The format names, in the order of the library's format numbers. */
export const formats: readonly Format[];
