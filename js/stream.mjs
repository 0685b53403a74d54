// SPDX-License-Identifier: MIT
// Streaming conversion: a Converter that takes the input in pieces and gives
// the output as it comes, and a Node Transform stream on it.
//
//   const quib = await load();
//   fs.createReadStream('big.rtf').pipe(quib.createStream({ from: 'rtf', to: 'html' })).pipe(out);
//
// Each converter runs the library's conversion between stream functions in
// an instance of the streaming module of its own. The library pulls its input
// from a read function; when the pieces pushed so far are used up, that read
// pauses the conversion (the module is built with Asyncify, which unwinds
// the WebAssembly call stack into a record and rewinds it on the next push),
// so the conversion keeps only its two buffers and its state between pushes,
// whatever the length of the input.

const FORMATS = ['rtf', 'html', 'text', 'markdown'];
// Bits of the module's flags, as in quib.mjs.
const FONT_SIZES = 1;
const EXACT = 2;
const FRAGMENT = 4;
const NO_PICTURE_DATA = 8;

// Room for the record of the paused call stack: the frames between the
// conversion and its read need a few hundred bytes.
const RECORD_SIZE = 64 * 1024;

const encoder = new TextEncoder();

class ModuleExit extends Error {}

function formatNumber(name, which, where) {
  const n = FORMATS.indexOf(name);
  if (n < 0) throw new TypeError(`${where}: ${which} must be "rtf", "html", "text" or "markdown", not ${JSON.stringify(String(name))}`);
  return n;
}

function joined(pieces, size) {
  if (pieces.length === 1) return pieces[0];
  const all = new Uint8Array(size);
  let at = 0;
  for (const piece of pieces) {
    all.set(piece, at);
    at += piece.length;
  }
  return all;
}

// The Converter class and createStream over the compiled streaming module;
// `Transform` is Node's, or null where there is none.
export function streaming(module, Transform) {
  class Converter {
    #wasm;
    #record;
    #from;
    #to;
    #flags;
    #charset = 0;
    #charsetSize = 0;
    #wrap;
    #input = null;
    #at = 0;
    #ended = false;
    // The conversion ended before the end of its input (the RTF reader reads
    // nothing after the document's own group): what is pushed after is not
    // read.
    #done = false;
    #started = false;
    #unwinding = false;
    #rewinding = false;
    #output = [];
    #outputSize = 0;

    constructor(from, to, options = {}) {
      this.#from = formatNumber(from, 'from', 'quib.Converter');
      this.#to = formatNumber(to, 'to', 'quib.Converter');
      if (options === null || typeof options !== 'object') {
        throw new TypeError('quib.Converter: options must be an object such as { fontSizes: true }');
      }
      const { charset = '', wrap = 0 } = options;
      if (typeof charset !== 'string') throw new TypeError('quib.Converter: charset must be a string');
      if (!Number.isInteger(wrap) || wrap < 0 || wrap > 0x7fffffff) {
        throw new RangeError('quib.Converter: wrap must be 0 (none) or a number of characters');
      }
      // Faithful unless told exact, as quib.convert.
      this.#flags = (options.fontSizes ? FONT_SIZES : 0) | (options.exact ? EXACT : 0) | (options.fragment ? FRAGMENT : 0) |
      (options.noPictureData ? NO_PICTURE_DATA : 0);
      this.#wrap = wrap;
      const { exports } = new WebAssembly.Instance(module, {
        env: {
          emscripten_notify_memory_growth() {},
          quib_stream_read: (buffer, size) => this.#read(buffer >>> 0, size >>> 0),
          quib_stream_write: (bytes, size) => this.#write(bytes >>> 0, size >>> 0),
        },
        wasi_snapshot_preview1: {
          proc_exit(code) {
            throw new ModuleExit(`exit ${code}`);
          },
        },
      });
      exports._initialize();
      // Markdown is written by the faithful mode alone, and never read.
      const refused = exports.quib_stream_refusal(this.#from, this.#to, this.#flags) >>> 0;
      if (refused !== 0) {
        const bytes = new Uint8Array(exports.memory.buffer, refused);
        throw new TypeError(`quib.Converter: ${new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)))}`);
      }
      this.#wasm = exports;
      this.#record = exports.quib_stream_record(RECORD_SIZE) >>> 0;
      if (charset !== '') {
        // The charset's name stays in the instance's memory for the whole
        // conversion, which is handed it again at each rewind.
        const name = encoder.encode(charset);
        this.#charset = exports.malloc(name.length) >>> 0;
        if (this.#charset === 0) throw new RangeError('quib.Converter: out of memory');
        new Uint8Array(exports.memory.buffer, this.#charset, name.length).set(name);
        this.#charsetSize = name.length;
        if (exports.quib_stream_charset_known(this.#charset, this.#charsetSize) === 0) {
          throw new RangeError(`quib.Converter: no charset is named ${JSON.stringify(charset)}`);
        }
      }
    }

    // The library's read: the rest of the piece being pushed, the end after
    // finish(), or else a pause until the next push.
    #read(buffer, size) {
      const wasm = this.#wasm;
      if (this.#rewinding) {
        wasm.asyncify_stop_rewind();
        this.#rewinding = false;
      }
      const input = this.#input;
      if (input !== null && this.#at < input.length) {
        const n = Math.min(size, input.length - this.#at);
        new Uint8Array(wasm.memory.buffer, buffer, n).set(input.subarray(this.#at, this.#at + n));
        this.#at += n;
        return n;
      }
      if (this.#ended) return 0;
      wasm.asyncify_start_unwind(this.#record);
      this.#unwinding = true;
      return 0;
    }

    #write(bytes, size) {
      this.#output.push(new Uint8Array(this.#wasm.memory.buffer, bytes, size).slice());
      this.#outputSize += size;
      return 1;
    }

    // Runs the conversion until it pauses for input or ends; returns the
    // output written meanwhile.
    #run(where) {
      const wasm = this.#wasm;
      if (wasm === null) throw new Error(`quib.Converter.${where}: the conversion has finished`);
      let status;
      try {
        if (this.#started) {
          wasm.asyncify_start_rewind(this.#record);
          this.#rewinding = true;
        }
        this.#started = true;
        status = wasm.quib_stream_convert(this.#from, this.#to, this.#flags, this.#charset, this.#charsetSize, this.#wrap);
      } catch (e) {
        this.#wasm = null;
        if (!(e instanceof ModuleExit || e instanceof WebAssembly.RuntimeError)) throw e;
        throw new RangeError(`quib.Converter.${where}: out of memory`, { cause: e });
      }
      if (this.#unwinding) {
        wasm.asyncify_stop_unwind();
        this.#unwinding = false;
      } else {
        // The conversion has ended: its instance and memory go with it.
        this.#wasm = null;
        if (status !== 0) throw new Error(`quib.Converter.${where}: the conversion failed (${status})`);
        this.#done = !this.#ended;
      }
      const output = joined(this.#output, this.#outputSize);
      this.#output = [];
      this.#outputSize = 0;
      return output;
    }

    // Converts the next piece of the input (bytes, or a string sent as
    // UTF-8) and returns the output that is ready, often none: the output
    // comes in runs of up to 256 KiB.
    push(bytes) {
      if (typeof bytes === 'string') bytes = encoder.encode(bytes);
      else if (!(bytes instanceof Uint8Array)) throw new TypeError('quib.Converter.push: input must be a Uint8Array or a string');
      if (this.#done) return new Uint8Array(0);
      if (this.#wasm === null) throw new Error('quib.Converter.push: the conversion has finished');
      if (bytes.length === 0) return new Uint8Array(0);
      this.#input = bytes;
      this.#at = 0;
      try {
        return this.#run('push');
      } finally {
        this.#input = null;
      }
    }

    // Ends the input and returns the rest of the output.
    finish() {
      if (this.#done) {
        this.#done = false;
        this.#ended = true;
        return new Uint8Array(0);
      }
      this.#ended = true;
      return this.#run('finish');
    }

    // The size in bytes of the memory of this conversion's module: the same
    // from the first push to the last, whatever the length of the input; 0
    // once the conversion has finished.
    memory() {
      return { size: this.#wasm === null ? 0 : this.#wasm.memory.buffer.byteLength };
    }
  }

  function createStream({ from, to, ...options } = {}) {
    if (Transform === null) throw new Error('quib.createStream needs Node\'s streams; use quib.Converter elsewhere');
    const converter = new Converter(from, to, options);
    const stream = new Transform({
      transform(chunk, encoding, callback) {
        let output;
        try {
          output = converter.push(chunk);
        } catch (e) {
          callback(e);
          return;
        }
        if (output.length > 0) this.push(output);
        callback();
      },
      flush(callback) {
        let output;
        try {
          output = converter.finish();
        } catch (e) {
          callback(e);
          return;
        }
        if (output.length > 0) this.push(output);
        callback();
      },
    });
    stream.memory = () => converter.memory();
    return stream;
  }

  return { Converter, createStream };
}
