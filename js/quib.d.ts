// quib in WebAssembly: converts documents between RTF, HTML and plain text.

export type Format = 'rtf' | 'html' | 'text';

export interface ConvertOptions {
  /** Take font sizes (`\fs`) from RTF input; other inputs have none. */
  fontSizes?: boolean;
}

export interface LoadOptions {
  /** The build with WebAssembly SIMD or the one without; by default the engine's support decides. */
  simd?: boolean;
}

export interface Quib {
  /**
   * Converts a document. Bytes give bytes, exactly as the quibw32 program
   * writes them. A string is encoded as UTF-8 and the output decoded from
   * UTF-8, with U+FFFD for every byte sequence that is not valid UTF-8 (and
   * lone surrogates in the input sent as U+FFFD): pass a Uint8Array for the
   * exact bytes of a document in another character set.
   * @throws TypeError for a format name other than "rtf", "html" or "text".
   * @throws RangeError when the document does not fit in memory.
   */
  convert(input: string, from: Format, to: Format, options?: ConvertOptions): string;
  convert(input: Uint8Array, from: Format, to: Format, options?: ConvertOptions): Uint8Array;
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
}

/** Loads the module (once; later calls share it) and gives a converter. */
export function load(options?: LoadOptions): Promise<Quib>;

/** The format names, in the order of the library's format numbers. */
export const formats: readonly Format[];
