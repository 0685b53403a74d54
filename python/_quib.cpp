// SPDX-License-Identifier: MIT
// quib._quib: the converter for Python, on the plain CPython API.
//
// Every function converts its arguments while it holds the interpreter lock,
// releases the lock for the conversion itself, and raises Python's own
// exceptions. Conversions that call back into Python (convert_stream) take
// the lock again only for the duration of each call.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "batch/batch.h"
#include "host/host.h"
#include "host/output_file.h"
#include "quib/quib.h"

namespace {

constexpr const char* kFormatNames[] = {"rtf", "html", "text", "markdown"};

// Reads a format argument: a str (a quib.Format is one) naming a format.
bool parse_format(PyObject* value, const char* arg, quib::Format* format) {
  if (!PyUnicode_Check(value)) {
    PyErr_Format(PyExc_TypeError, "%s must be a str or quib.Format, not %.100s", arg, Py_TYPE(value)->tp_name);
    return false;
  }
  for (int f = 0; f < 4; ++f) {
    if (PyUnicode_CompareWithASCIIString(value, kFormatNames[f]) == 0) {
      *format = static_cast<quib::Format>(f);
      return true;
    }
  }
  PyErr_Format(PyExc_ValueError, "%s must be 'rtf', 'html', 'text' or 'markdown', not %R", arg, value);
  return false;
}

// One document as the library sees it: its bytes, which stay valid as long as
// the object is held, and whether it came as a str. The document holds a
// reference of its own to the object, so that whatever other threads do to
// a list it came from, its bytes are there while a worker reads them; a
// bytes-like object's buffer is held too, so that a bytearray cannot be
// resized nor a memoryview released meanwhile (BufferError).
struct Document {
  std::string_view bytes;
  bool is_str = false;
  PyObject* owner{};    // the object the bytes belong to
  Py_buffer view{};     // held for a bytes-like document
  PyObject* encoded{};  // held for a str that UTF-8 cannot encode strictly

  Document() = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document() {
    if (view.obj != nullptr) PyBuffer_Release(&view);
    Py_XDECREF(encoded);
    Py_XDECREF(owner);
  }

  // `what` names the argument in a TypeError.
  bool take(PyObject* data, const char* what, Py_ssize_t index = -1) {
    if (PyUnicode_Check(data)) {
      is_str = true;
      Py_ssize_t n = 0;
      const char* utf8 = PyUnicode_AsUTF8AndSize(data, &n);
      if (utf8 == nullptr) {
        // Lone surrogates, as decoding with surrogateescape leaves them: each
        // stands for one byte.
        if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return false;
        PyErr_Clear();
        encoded = PyUnicode_AsEncodedString(data, "utf-8", "surrogateescape");
        if (encoded == nullptr) return false;
        utf8 = PyBytes_AS_STRING(encoded);
        n = PyBytes_GET_SIZE(encoded);
      }
      bytes = {utf8, static_cast<std::size_t>(n)};
      Py_INCREF(data);
      owner = data;
      return true;
    }
    if (!PyObject_CheckBuffer(data)) {
      if (index < 0) {
        PyErr_Format(PyExc_TypeError, "%s must be bytes, bytearray, memoryview or str, not %.100s", what,
                     Py_TYPE(data)->tp_name);
      } else {
        PyErr_Format(PyExc_TypeError, "%s[%zd] must be bytes, bytearray, memoryview or str, not %.100s", what, index,
                     Py_TYPE(data)->tp_name);
      }
      return false;
    }
    // A bytearray cannot be resized while its buffer is held.
    if (PyObject_GetBuffer(data, &view, PyBUF_SIMPLE) != 0) return false;
    bytes = {static_cast<const char*>(view.buf), static_cast<std::size_t>(view.len)};
    Py_INCREF(data);
    owner = data;
    return true;
  }

  // The converted document as the same kind of object as the input.
  PyObject* result(const std::string& out) const {
    auto n = static_cast<Py_ssize_t>(out.size());
    return is_str ? PyUnicode_DecodeUTF8(out.data(), n, "surrogateescape") : PyBytes_FromStringAndSize(out.data(), n);
  }
};

// The keyword arguments of the mode, as each function takes them after
// font_sizes: exact, charset (str or None), wrap and fragment.
#define QUIB_MODE_KEYWORDS "exact", "charset", "wrap", "fragment", "no_picture_data"
#define QUIB_MODE_FORMAT "pzipp"
struct Mode {
  int exact = 0;
  const char* charset = nullptr;
  int wrap = 0;
  int fragment = 0;
  int no_picture_data = 0;
};
#define QUIB_MODE_ARGS(m) &(m).exact, &(m).charset, &(m).wrap, &(m).fragment, &(m).no_picture_data

// The formats and options of a conversion, from the arguments from_, to
// (either null for its default), font_sizes and the mode's.
struct Pairing {
  quib::Format from = quib::Format::rtf;
  quib::Format to = quib::Format::html;
  quib::Options options;

  bool parse(PyObject* from_obj, PyObject* to_obj, int font_sizes, const Mode& mode = {}) {
    if (from_obj != nullptr && !parse_format(from_obj, "from_", &from)) return false;
    if (to_obj != nullptr && !parse_format(to_obj, "to", &to)) return false;
    if (mode.wrap < 0) {
      PyErr_Format(PyExc_ValueError, "wrap must be 0 (none) or a number of characters, not %d", mode.wrap);
      return false;
    }
    if (mode.charset != nullptr && !quib::charset_known(mode.charset)) {
      PyErr_Format(PyExc_ValueError, "charset must name a charset (a WHATWG label such as 'windows-1252'), not '%s'",
                   mode.charset);
      return false;
    }
    options.font_sizes = font_sizes != 0;
    options.exact = mode.exact != 0;
    if (mode.charset != nullptr) options.charset = mode.charset;
    options.wrap = mode.wrap;
    options.fragment = mode.fragment != 0;
    options.no_picture_data = mode.no_picture_data != 0;
    if (const char* why = quib::refusal(from, to, options)) {
      PyErr_SetString(PyExc_ValueError, why);
      return false;
    }
    return true;
  }
};

// The charset a conversion read its input in, as (name, how) for the package
// to wrap; None in exact mode.
PyObject* charset_value(const quib::Charset& c) {
  if (c.source == quib::CharsetSource::none) Py_RETURN_NONE;
  return Py_BuildValue("(ss)", c.name.c_str(), quib::charset_source_name(c.source));
}

// A document at least this long is converted in slices, through the
// library's stream interface (the same bytes as in one piece), so that the
// conversion can be stopped between two slices. Shorter ones take a few
// milliseconds in one piece.
constexpr std::size_t kSliced = 1 << 20;
// How often a conversion looks for Ctrl-C.
constexpr auto kCheckEvery = std::chrono::milliseconds(20);

// The input of a conversion in slices. The conversion stops, as after a
// failed read, once `stop` is set or, where `thread` is given (the calling
// thread of a single convert, without the lock), once a look for signals
// with the lock taken raises.
struct Slices {
  std::string_view rest;
  const std::atomic<bool>* stop = nullptr;
  PyThreadState** thread = nullptr;
  std::chrono::steady_clock::time_point next_check = std::chrono::steady_clock::now() + kCheckEvery;
  bool raised = false;

  static std::ptrdiff_t read(void* context, char* buffer, std::size_t size) {
    auto* self = static_cast<Slices*>(context);
    if (self->stop != nullptr && self->stop->load(std::memory_order_relaxed)) return -1;
    if (self->thread != nullptr && std::chrono::steady_clock::now() >= self->next_check) {
      PyEval_RestoreThread(*self->thread);
      self->raised = PyErr_CheckSignals() != 0;
      *self->thread = PyEval_SaveThread();
      if (self->raised) return -1;
      self->next_check = std::chrono::steady_clock::now() + kCheckEvery;
    }
    std::size_t n = std::min(size, self->rest.size());
    std::memcpy(buffer, self->rest.data(), n);
    self->rest.remove_prefix(n);
    return static_cast<std::ptrdiff_t>(n);
  }

  static bool write(void* context, const char* bytes, std::size_t size) {
    static_cast<std::string*>(context)->append(bytes, size);
    return true;
  }
};

// Converts `input` in slices into `out`; false when it was stopped. Sets
// `charset`, where given, to what the input was read in.
bool convert_sliced(std::string_view input, const Pairing& p, std::string& out, const std::atomic<bool>* stop,
                    PyThreadState** thread, quib::Charset* charset = nullptr) {
  Slices in{input, stop, thread};
  quib::StreamResult r =
      quib::convert(quib::Source{Slices::read, &in}, quib::Sink{Slices::write, &out}, p.from, p.to, p.options);
  if (charset != nullptr) *charset = r.charset;
  return static_cast<bool>(r);
}

PyDoc_STRVAR(convert_doc,
             "convert($module, /, data, from_='rtf', to='html', *, font_sizes=False,\n"
             "        exact=False, charset=None, wrap=0, fragment=False, no_picture_data=False)\n--\n\n"
             "Convert one document held in memory and return the converted document.\n\n"
             "data is bytes, bytearray or memoryview (the result is bytes) or str (the\n"
             "result is str: encoded and decoded as UTF-8 with surrogateescape, so that\n"
             "no byte is lost). from_ and to are 'rtf', 'html' or 'text', or a\n"
             "quib.Format; to may be 'markdown' too. font_sizes takes font sizes (RTF\n"
             "\\fs, HTML <font size>).\n\n"
             "The conversion is faithful: the document's own text, decoded from its\n"
             "charset (or from `charset`, a WHATWG label such as 'windows-1251'), into\n"
             "UTF-8 text (lines broken at `wrap` characters where it is not 0), an\n"
             "HTML5 document (its body's content alone with fragment=True), RTF in\n"
             "ASCII or Markdown (pictures without their data with no_picture_data=True).\n"
             "exact=True gives the bytes of the quibw32 program instead.\n\n"
             "Raises ValueError for an unknown format name, for Markdown as the input\n"
             "or with exact=True, and TypeError for an\n"
             "argument of the wrong type.\n\n"
             ">>> quib.convert(b'{\\\\rtf1 \\\\b Hi\\\\par\\n}', exact=True)\n"
             "b'<html>\\n<b>Hi<br>\\n</html>\\n'");

// A bytes object as the room that a conversion writes into, grown with the
// interpreter lock held again for the moment.
struct BytesRoom {
  PyObject* bytes;
  PyThreadState** thread;

  static bool grow(quib::OutBuffer& buf, std::size_t, std::size_t needed) {
    auto* room = static_cast<BytesRoom*>(buf.owner);
    PyEval_RestoreThread(*room->thread);
    bool grown = _PyBytes_Resize(&room->bytes, static_cast<Py_ssize_t>(needed)) == 0;
    if (grown) {
      buf.data = PyBytes_AS_STRING(room->bytes);
      buf.size = needed;
    }
    *room->thread = PyEval_SaveThread();
    return grown;
  }
};

// Converts bytes into a bytes object written in place, in room reserved from
// the input's size and cut to the output's at the end: no copy of the output.
PyObject* convert_to_bytes(const Document& doc, const Pairing& p, quib::Charset& charset) {
  std::size_t size = quib::output_room(doc.bytes.size(), p.from);
  PyObject* bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
  if (bytes == nullptr) return nullptr;
  PyThreadState* thread = nullptr;
  BytesRoom room{bytes, &thread};
  quib::OutBuffer buf{PyBytes_AS_STRING(bytes), size, BytesRoom::grow, &room};
  std::size_t written = 0;
  bool converted = false;
  bool no_memory = false;
  thread = PyEval_SaveThread();
  try {
    converted = quib::convert_into(doc.bytes, p.from, p.to, p.options, buf, written, charset);
  } catch (const std::bad_alloc&) {
    no_memory = true;
  }
  PyEval_RestoreThread(thread);
  // A failed growth has set MemoryError and given the object back.
  if (!converted) {
    Py_XDECREF(room.bytes);
    return no_memory ? PyErr_NoMemory() : nullptr;
  }
  if (_PyBytes_Resize(&room.bytes, static_cast<Py_ssize_t>(written)) != 0) return nullptr;
  return room.bytes;
}

// The output of a conversion in slices, written into a bytes object that
// grows by doubling, with the interpreter lock held again for the moment.
struct BytesSink {
  PyObject* bytes;
  std::size_t used = 0;
  PyThreadState** thread;

  static bool write(void* context, const char* data, std::size_t size) {
    auto* self = static_cast<BytesSink*>(context);
    auto room = static_cast<std::size_t>(PyBytes_GET_SIZE(self->bytes));
    if (room - self->used < size) {
      std::size_t needed = std::max(2 * room, self->used + size);
      PyEval_RestoreThread(*self->thread);
      bool grown = _PyBytes_Resize(&self->bytes, static_cast<Py_ssize_t>(needed)) == 0;
      *self->thread = PyEval_SaveThread();
      if (!grown) return false;  // MemoryError is set and the object is gone
    }
    std::memcpy(PyBytes_AS_STRING(self->bytes) + self->used, data, size);
    self->used += size;
    return true;
  }
};

// A large bytes document: in slices, so that Ctrl-C is looked for between
// them, and into a bytes object written in place, as above.
PyObject* convert_sliced_to_bytes(const Document& doc, const Pairing& p, quib::Charset& charset) {
  std::size_t size = quib::output_room(doc.bytes.size(), p.from);
  PyObject* bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
  if (bytes == nullptr) return nullptr;
  PyThreadState* thread = nullptr;
  Slices in{doc.bytes, nullptr, &thread};
  BytesSink out{bytes, 0, &thread};
  thread = PyEval_SaveThread();
  quib::StreamResult r =
      quib::convert(quib::Source{Slices::read, &in}, quib::Sink{BytesSink::write, &out}, p.from, p.to, p.options);
  PyEval_RestoreThread(thread);
  charset = r.charset;
  bool converted = static_cast<bool>(r);
  // A stop by a signal or a failed growth has set the exception.
  if (!converted) {
    Py_XDECREF(out.bytes);
    return nullptr;
  }
  if (_PyBytes_Resize(&out.bytes, static_cast<Py_ssize_t>(out.used)) != 0) return nullptr;
  return out.bytes;
}

// A str, or bytes too short for room of their own: converted into a string
// (a large str in slices, looking for Ctrl-C between them) and copied once.
PyObject* convert_in_memory(const Document& doc, const Pairing& p, quib::Charset& charset) {
  std::string out;
  bool no_memory = false;
  bool stopped = false;
  PyThreadState* thread = PyEval_SaveThread();
  try {
    // A large document looks for Ctrl-C between its slices.
    if (doc.bytes.size() < kSliced)
      out = quib::convert(doc.bytes, p.from, p.to, p.options, charset);
    else
      stopped = !convert_sliced(doc.bytes, p, out, nullptr, &thread, &charset);
  } catch (const std::bad_alloc&) {
    no_memory = true;
  }
  PyEval_RestoreThread(thread);
  if (no_memory) return PyErr_NoMemory();
  if (stopped) return nullptr;  // the exception of the signal is set
  return doc.result(out);
}

// convert, and with `with_charset` _convert_charset, which returns the
// result with the charset read: (result, (name, how) or None).
PyObject* convert_one(PyObject* args, PyObject* kwargs, bool with_charset) {
  static const char* keywords[] = {"data", "from_", "to", "font_sizes", QUIB_MODE_KEYWORDS, nullptr};
  PyObject* data = nullptr;
  PyObject* from_obj = nullptr;
  PyObject* to_obj = nullptr;
  int font_sizes = 0;
  Mode mode;
  if (!PyArg_ParseTupleAndKeywords(
          args, kwargs,
          with_charset ? "O|OO$p" QUIB_MODE_FORMAT ":convert_with_charset" : "O|OO$p" QUIB_MODE_FORMAT ":convert",
          const_cast<char**>(keywords), &data, &from_obj, &to_obj, &font_sizes, QUIB_MODE_ARGS(mode))) {
    return nullptr;
  }
  Pairing p;
  if (!p.parse(from_obj, to_obj, font_sizes, mode)) return nullptr;
  Document doc;
  if (!doc.take(data, "data")) return nullptr;
  // A small document is converted through the library's buffer on the stack
  // and copied once: cheaper than room of a stream buffer made for it.
  quib::Charset charset;
  PyObject* result = nullptr;
  if (!doc.is_str && doc.bytes.size() >= kSliced) {
    result = convert_sliced_to_bytes(doc, p, charset);
  } else if (!doc.is_str && doc.bytes.size() >= quib::kOutputSlack) {
    result = convert_to_bytes(doc, p, charset);
  } else {
    result = convert_in_memory(doc, p, charset);
  }
  if (!with_charset || result == nullptr) return result;
  PyObject* read_in = charset_value(charset);
  PyObject* pair = read_in != nullptr ? PyTuple_Pack(2, result, read_in) : nullptr;
  Py_DECREF(result);
  Py_XDECREF(read_in);
  return pair;
}

PyObject* py_convert(PyObject*, PyObject* args, PyObject* kwargs) { return convert_one(args, kwargs, false); }
PyObject* py_convert_charset(PyObject*, PyObject* args, PyObject* kwargs) { return convert_one(args, kwargs, true); }

// convert_many: the documents go to threads of the library, which take them
// in order, a run of them at a time. Meanwhile the calling thread turns each
// finished run into Python objects, taking the interpreter lock for that
// alone, so that the copying overlaps the conversions instead of following
// them. While it waits for a run it looks for Ctrl-C every few milliseconds;
// after one, the conversions stop (a long document between two of its
// slices) and the call raises.
struct Batch {
  enum : unsigned char { kPending, kDone, kNoMemory };

  const std::vector<Document>& docs;
  Pairing pairing;
  std::size_t threads;
  // Where each run starts: runs of up to 64 documents (enough that waiting
  // for a run is rare), each of about a sixteenth of a thread's share of the
  // bytes (so that the threads end together, where some documents take
  // much longer than others) and of a megabyte at most.
  std::vector<std::size_t> starts = split(docs, threads);
  std::size_t runs = starts.size() - 1;
  // The order the threads take the runs in: the largest first, so that a
  // long document does not start last and keep the others waiting.
  std::vector<std::size_t> order = largest_first(docs, starts);
  std::vector<std::string> outs = std::vector<std::string>(docs.size());
  std::unique_ptr<std::atomic<unsigned char>[]> state = std::make_unique<std::atomic<unsigned char>[]>(runs);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::condition_variable finished;

  static std::vector<std::size_t> split(const std::vector<Document>& docs, std::size_t threads) {
    std::size_t total = 0;
    for (const Document& d : docs) total += d.bytes.size();
    const std::size_t most = std::clamp<std::size_t>(total / (16 * std::max<std::size_t>(threads, 1)), 1, kSliced);
    std::vector<std::size_t> starts{0};
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < docs.size(); ++i) {
      bytes += docs[i].bytes.size();
      if (i + 1 - starts.back() == 64 || bytes >= most || i + 1 == docs.size()) {
        starts.push_back(i + 1);
        bytes = 0;
      }
    }
    return starts;
  }

  static std::vector<std::size_t> largest_first(const std::vector<Document>& docs,
                                                const std::vector<std::size_t>& starts) {
    std::vector<std::size_t> bytes(starts.size() - 1), order(starts.size() - 1);
    for (std::size_t r = 0; r + 1 < starts.size(); ++r) {
      order[r] = r;
      for (std::size_t i = starts[r]; i < starts[r + 1]; ++i) bytes[r] += docs[i].bytes.size();
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return bytes[a] > bytes[b]; });
    return order;
  }

  void work() {
    for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < runs;) {
      const std::size_t r = order[k];
      unsigned char result = kDone;
      try {
        for (std::size_t i = starts[r]; i < starts[r + 1] && !stop; ++i) {
          if (docs[i].bytes.size() < kSliced)
            outs[i] = quib::convert(docs[i].bytes, pairing.from, pairing.to, pairing.options);
          else
            convert_sliced(docs[i].bytes, pairing, outs[i], &stop, nullptr);
        }
      } catch (const std::bad_alloc&) {
        result = kNoMemory;
      }
      std::lock_guard hold(lock);
      state[r].store(result, std::memory_order_release);
      finished.notify_all();
    }
  }

  // Waits for run `r`; false, with the exception set, after a signal raised.
  // Called with the interpreter lock held.
  bool wait(std::size_t r) {
    while (state[r].load(std::memory_order_acquire) == kPending) {
      PyThreadState* thread = PyEval_SaveThread();
      {
        std::unique_lock hold(lock);
        finished.wait_for(hold, kCheckEvery, [&] { return state[r].load(std::memory_order_acquire) != kPending; });
      }
      PyEval_RestoreThread(thread);
      if (PyErr_CheckSignals() != 0) return false;
    }
    return true;
  }

  // The list of results, or null with the exception set. Called with the
  // lock held.
  PyObject* run(std::size_t threads) {
    std::size_t n = docs.size();
    std::vector<std::thread> pool;
    PyThreadState* thread = PyEval_SaveThread();
    try {
      for (std::size_t t = 0; threads > 1 && t < threads && t < runs; ++t) pool.emplace_back([this] { work(); });
    } catch (const std::exception&) {
      // No more threads to be had: the ones started do the work.
    }
    PyEval_RestoreThread(thread);
    if (pool.empty()) return run_alone();

    PyObject* list = PyList_New(static_cast<Py_ssize_t>(n));
    for (std::size_t r = 0; list != nullptr && r < runs; ++r) {
      if (!wait(r)) {
        Py_CLEAR(list);
        break;
      }
      bool done = state[r].load(std::memory_order_acquire) == kDone;
      for (std::size_t i = starts[r]; list != nullptr && i < starts[r + 1]; ++i) {
        PyObject* item = done ? docs[i].result(outs[i]) : PyErr_NoMemory();
        std::string().swap(outs[i]);
        if (item == nullptr) {
          Py_CLEAR(list);
        } else {
          PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
        }
      }
    }
    // After a failure the runs not yet taken are left alone, and the
    // conversions on their way stop.
    next = runs;
    if (list == nullptr) stop = true;
    thread = PyEval_SaveThread();
    for (std::thread& t : pool) t.join();
    PyEval_RestoreThread(thread);
    return list;
  }

  // On the calling thread alone: each document converted without the
  // lock, which is taken between documents (and a long one's slices) to
  // look for Ctrl-C and to make the results.
  PyObject* run_alone() {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(docs.size()));
    auto next_check = std::chrono::steady_clock::now() + kCheckEvery;
    for (std::size_t i = 0; list != nullptr && i < docs.size(); ++i) {
      std::string out;
      bool no_memory = false;
      bool stopped = false;
      PyThreadState* thread = PyEval_SaveThread();
      try {
        if (docs[i].bytes.size() < kSliced)
          out = quib::convert(docs[i].bytes, pairing.from, pairing.to, pairing.options);
        else
          stopped = !convert_sliced(docs[i].bytes, pairing, out, nullptr, &thread);
      } catch (const std::bad_alloc&) {
        no_memory = true;
      }
      PyEval_RestoreThread(thread);
      PyObject* item = stopped ? nullptr : no_memory ? PyErr_NoMemory() : docs[i].result(out);
      if (item == nullptr) {
        Py_CLEAR(list);
        break;
      }
      PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
      if (std::chrono::steady_clock::now() >= next_check) {
        if (PyErr_CheckSignals() != 0) Py_CLEAR(list);
        next_check = std::chrono::steady_clock::now() + kCheckEvery;
      }
    }
    return list;
  }
};

PyDoc_STRVAR(
    convert_many_doc,
    "convert_many($module, /, docs, from_='rtf', to='html', *, font_sizes=False,\n"
    "             threads=None, exact=False, charset=None, wrap=0, fragment=False, no_picture_data=False)\n--\n\n"
    "Convert many documents at once and return a list of the results, in order.\n\n"
    "docs is any iterable of documents, each as convert() takes it (bytes-like or\n"
    "str), and each result has the type of its document. The documents are\n"
    "converted on `threads` threads of the library (None: one per core this\n"
    "process may use) without the interpreter lock, which the calling thread\n"
    "takes only to turn finished outputs into Python objects.\n\n"
    ">>> quib.convert_many([b'a\\n', 'b'], 'text', 'html', threads=2, exact=True)\n"
    "[b'<html>\\na<br>\\n</html>\\n', '<html>\\nb</html>\\n']");

PyObject* py_convert_many(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"docs", "from_", "to", "font_sizes", "threads", QUIB_MODE_KEYWORDS, nullptr};
  PyObject* docs_obj = nullptr;
  PyObject* from_obj = nullptr;
  PyObject* to_obj = nullptr;
  PyObject* threads_obj = Py_None;
  int font_sizes = 0;
  Mode mode;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OO$pO" QUIB_MODE_FORMAT ":convert_many",
                                   const_cast<char**>(keywords), &docs_obj, &from_obj, &to_obj, &font_sizes,
                                   &threads_obj, QUIB_MODE_ARGS(mode))) {
    return nullptr;
  }
  Pairing p;
  if (!p.parse(from_obj, to_obj, font_sizes, mode)) return nullptr;
  std::size_t threads = quib::host::usable_cores();
  if (threads_obj != Py_None) {
    if (!PyLong_Check(threads_obj)) {
      PyErr_Format(PyExc_TypeError, "threads must be an int or None, not %.100s", Py_TYPE(threads_obj)->tp_name);
      return nullptr;
    }
    long n = PyLong_AsLong(threads_obj);
    if (n == -1 && PyErr_Occurred()) return nullptr;
    if (n < 1) {
      PyErr_Format(PyExc_ValueError, "threads must be at least 1, not %ld", n);
      return nullptr;
    }
    threads = static_cast<std::size_t>(n);
  }
  if (PyUnicode_Check(docs_obj) || PyBytes_Check(docs_obj) || PyByteArray_Check(docs_obj)) {
    PyErr_SetString(PyExc_TypeError, "docs must be an iterable of documents, not one document");
    return nullptr;
  }
  PyObject* seq = PySequence_Fast(docs_obj, "docs must be an iterable of documents");
  if (seq == nullptr) return nullptr;
  Py_ssize_t count = PySequence_Fast_GET_SIZE(seq);
  PyObject** items = PySequence_Fast_ITEMS(seq);
  PyObject* list = nullptr;
  try {
    std::vector<Document> docs(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
      if (!docs[static_cast<std::size_t>(i)].take(items[i], "docs", i)) {
        Py_DECREF(seq);
        return nullptr;
      }
    }
    list = Batch{docs, p, threads}.run(threads);
  } catch (const std::bad_alloc&) {
    Py_XDECREF(list);
    list = PyErr_NoMemory();
  }
  Py_DECREF(seq);
  return list;
}

// convert_stream: the read and write functions call the file objects with
// the interpreter lock taken for the call. After the first exception neither
// calls Python again; the exception stays set for the caller.
struct PyStreams {
  PyObject* read;
  PyObject* write;
  PyThreadState* thread;
  bool raised = false;

  void lock() { PyEval_RestoreThread(thread); }
  void unlock() { thread = PyEval_SaveThread(); }

  static std::ptrdiff_t read_fn(void* context, char* buffer, std::size_t size) {
    auto* self = static_cast<PyStreams*>(context);
    if (self->raised) return -1;
    self->lock();
    std::ptrdiff_t n = self->call_read(buffer, size);
    self->raised = n < 0;
    self->unlock();
    return n;
  }

  std::ptrdiff_t call_read(char* buffer, std::size_t size) {
    PyObject* chunk = PyObject_CallFunction(read, "n", static_cast<Py_ssize_t>(size));
    if (chunk == nullptr) return -1;
    std::ptrdiff_t n = -1;
    Py_buffer view;
    if (PyUnicode_Check(chunk) || !PyObject_CheckBuffer(chunk)) {
      PyErr_Format(PyExc_TypeError, "src.read() must return bytes (a binary file), not %.100s",
                   Py_TYPE(chunk)->tp_name);
    } else if (PyObject_GetBuffer(chunk, &view, PyBUF_SIMPLE) == 0) {
      if (static_cast<std::size_t>(view.len) > size) {
        PyErr_Format(PyExc_ValueError, "src.read(%zu) returned %zd bytes", size, view.len);
      } else {
        std::memcpy(buffer, view.buf, static_cast<std::size_t>(view.len));
        n = view.len;
      }
      PyBuffer_Release(&view);
    }
    Py_DECREF(chunk);
    return n;
  }

  static bool write_fn(void* context, const char* bytes, std::size_t size) {
    auto* self = static_cast<PyStreams*>(context);
    if (self->raised) return false;
    self->lock();
    self->raised = !self->call_write(bytes, size);
    self->unlock();
    return !self->raised;
  }

  // A raw file may write fewer bytes than it is given: the rest goes again.
  bool call_write(const char* bytes, std::size_t size) {
    while (size > 0) {
      PyObject* chunk = PyBytes_FromStringAndSize(bytes, static_cast<Py_ssize_t>(size));
      if (chunk == nullptr) return false;
      PyObject* r = PyObject_CallOneArg(write, chunk);
      Py_DECREF(chunk);
      if (r == nullptr) return false;
      std::size_t written = size;
      if (r != Py_None) {
        Py_ssize_t n = PyLong_Check(r) ? PyLong_AsSsize_t(r) : -1;
        if (n == -1 && PyErr_Occurred()) {
          Py_DECREF(r);
          return false;
        }
        if (n <= 0 || static_cast<std::size_t>(n) > size) {
          PyErr_Format(PyExc_OSError, "dst.write() of %zu bytes returned %R", size, r);
          Py_DECREF(r);
          return false;
        }
        written = static_cast<std::size_t>(n);
      }
      Py_DECREF(r);
      bytes += written;
      size -= written;
    }
    return true;
  }
};

PyDoc_STRVAR(
    convert_stream_doc,
    "convert_stream($module, /, src, dst, from_='rtf', to='html', *,\n"
    "               font_sizes=False, exact=False, charset=None, wrap=0, fragment=False, no_picture_data=False)\n--\n\n"
    "Convert from one binary file object to another, chunk by chunk.\n\n"
    "src is anything with read(n) returning bytes, dst anything with write(b);\n"
    "memory stays the same whatever the size of the document. A write that\n"
    "returns a count smaller than it was given (a raw file) gets the rest\n"
    "again. Neither file is closed or flushed. An exception raised by read or\n"
    "write propagates, and after it nothing more is read or written. Returns\n"
    "(charset name, how it was chosen) as quib.convert_stream does.");

PyObject* py_convert_stream(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"src", "dst", "from_", "to", "font_sizes", QUIB_MODE_KEYWORDS, nullptr};
  PyObject* src = nullptr;
  PyObject* dst = nullptr;
  PyObject* from_obj = nullptr;
  PyObject* to_obj = nullptr;
  int font_sizes = 0;
  Mode mode;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|OO$p" QUIB_MODE_FORMAT ":convert_stream",
                                   const_cast<char**>(keywords), &src, &dst, &from_obj, &to_obj, &font_sizes,
                                   QUIB_MODE_ARGS(mode))) {
    return nullptr;
  }
  Pairing p;
  if (!p.parse(from_obj, to_obj, font_sizes, mode)) return nullptr;
  PyObject* read = PyObject_GetAttrString(src, "read");
  if (read == nullptr) {
    PyErr_Format(PyExc_TypeError, "src must be a binary file object, with read(n), not %.100s", Py_TYPE(src)->tp_name);
    return nullptr;
  }
  PyObject* write = PyObject_GetAttrString(dst, "write");
  if (write == nullptr) {
    Py_DECREF(read);
    PyErr_Format(PyExc_TypeError, "dst must be a binary file object, with write(b), not %.100s", Py_TYPE(dst)->tp_name);
    return nullptr;
  }
  PyStreams streams{read, write, nullptr};
  streams.unlock();
  quib::StreamResult result = quib::convert(quib::Source{PyStreams::read_fn, &streams},
                                            quib::Sink{PyStreams::write_fn, &streams}, p.from, p.to, p.options);
  streams.lock();
  Py_DECREF(streams.read);
  Py_DECREF(streams.write);
  // The functions fail only by raising, and the exception is set.
  if (!result) return nullptr;
  return charset_value(result.charset);
}

// _convert_fds: between two open descriptors, with the lock released for the
// whole run. Each side keeps the errno of its first failure.
struct FdStream {
  int fd;
  int error = 0;

  static std::ptrdiff_t read_fn(void* context, char* buffer, std::size_t size) {
    auto* self = static_cast<FdStream*>(context);
    std::ptrdiff_t n = quib::host::read_some(self->fd, buffer, size);
    if (n < 0) self->error = errno;
    return n;
  }

  static bool write_fn(void* context, const char* bytes, std::size_t size) {
    auto* self = static_cast<FdStream*>(context);
    if (quib::host::write_all(self->fd, bytes, size)) return true;
    self->error = errno;
    return false;
  }
};

PyObject* py_convert_fds(PyObject*, PyObject* args) {
  int in_fd = -1;
  int out_fd = -1;
  PyObject* from_obj = nullptr;
  PyObject* to_obj = nullptr;
  int font_sizes = 0;
  Mode mode;
  if (!PyArg_ParseTuple(args, "iiOOp" QUIB_MODE_FORMAT ":_convert_fds", &in_fd, &out_fd, &from_obj, &to_obj,
                        &font_sizes, QUIB_MODE_ARGS(mode))) {
    return nullptr;
  }
  Pairing p;
  if (!p.parse(from_obj, to_obj, font_sizes, mode)) return nullptr;
  FdStream in{in_fd};
  FdStream out{out_fd};
  quib::StreamResult result;
  PyThreadState* thread = PyEval_SaveThread();
  result = quib::convert(quib::Source{FdStream::read_fn, &in}, quib::Sink{FdStream::write_fn, &out}, p.from, p.to,
                         p.options);
  PyEval_RestoreThread(thread);
  if (!result.read_ok && in.error == 0) in.error = EIO;
  if (!result.write_ok && out.error == 0) out.error = EIO;
  PyObject* read_in = charset_value(result.charset);
  return read_in != nullptr ? Py_BuildValue("(iiN)", in.error, out.error, read_in) : nullptr;
}

// _convert_to_file: from an open descriptor into a host::OutputFile for the
// path `dst` (a regular file or none, links already resolved), which keeps
// the mode of the file it replaces. The same pair of errno values; an open
// or a commit that failed counts as a failed write.
PyObject* py_convert_to_file(PyObject*, PyObject* args) {
  int in_fd = -1;
  PyObject* dst = nullptr;
  PyObject* from_obj = nullptr;
  PyObject* to_obj = nullptr;
  int font_sizes = 0;
  Mode mode;
  if (!PyArg_ParseTuple(args, "iO&OOp" QUIB_MODE_FORMAT ":_convert_to_file", &in_fd, PyUnicode_FSConverter, &dst,
                        &from_obj, &to_obj, &font_sizes, QUIB_MODE_ARGS(mode))) {
    return nullptr;
  }
  Pairing p;
  if (!p.parse(from_obj, to_obj, font_sizes, mode)) {
    Py_DECREF(dst);
    return nullptr;
  }
  std::string path = PyBytes_AS_STRING(dst);
  Py_DECREF(dst);
  FdStream in{in_fd};
  FdStream out{-1};
  quib::Charset charset;
  PyThreadState* thread = PyEval_SaveThread();
  {
    struct stat old {};
    bool replaces = stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    quib::host::OutputFile file;
    out.error = file.open(path, replaces ? &old : nullptr);
    if (out.error == 0) {
      out.fd = file.fd();
      quib::StreamResult result = quib::convert(quib::Source{FdStream::read_fn, &in},
                                                quib::Sink{FdStream::write_fn, &out}, p.from, p.to, p.options);
      if (!result.read_ok && in.error == 0) in.error = EIO;
      if (!result.write_ok && out.error == 0) out.error = EIO;
      if (result) out.error = file.commit();
      charset = result.charset;
    }
  }
  PyEval_RestoreThread(thread);
  PyObject* read_in = charset_value(charset);
  return read_in != nullptr ? Py_BuildValue("(iiN)", in.error, out.error, read_in) : nullptr;
}

PyDoc_STRVAR(detect_doc,
             "detect($module, /, name, data)\n--\n\n"
             "The format quib reads a file as: the one the extension of `name` selects\n"
             "(.rtf; .html, .htm, .xhtml; .txt, .text, in any case), else the one the\n"
             "first bytes of `data` show ('{\\\\rtf' RTF, '<' HTML, each after an optional\n"
             "UTF-8 byte-order mark and blanks; anything else text), as a quib.Format.\n\n"
             "name is a str, bytes or os.PathLike; data is bytes-like, the document or\n"
             "its first 4096 bytes or more.");

PyObject* py_detect(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"name", "data", nullptr};
  PyObject* name = nullptr;
  PyObject* data = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O&O:detect", const_cast<char**>(keywords), PyUnicode_FSConverter,
                                   &name, &data)) {
    return nullptr;
  }
  std::string path(PyBytes_AS_STRING(name), static_cast<std::size_t>(PyBytes_GET_SIZE(name)));
  Py_DECREF(name);
  std::optional<quib::Format> format = quib::format_from_name(path);
  if (!format) {
    Document doc;
    if (PyUnicode_Check(data) || !doc.take(data, "data")) {
      if (!PyErr_Occurred())
        PyErr_Format(PyExc_TypeError, "data must be bytes, bytearray or memoryview, not %.100s",
                     Py_TYPE(data)->tp_name);
      return nullptr;
    }
    format = quib::format_from_bytes(doc.bytes.substr(0, 4096), true);
  }
  return PyUnicode_FromString(kFormatNames[static_cast<int>(*format)]);
}

// _format_from_name: the format the extension of `name` selects, as the
// library reads it, or None.
PyObject* py_format_from_name(PyObject*, PyObject* arg) {
  PyObject* name = nullptr;
  if (!PyUnicode_FSConverter(arg, &name)) return nullptr;
  std::string path(PyBytes_AS_STRING(name), static_cast<std::size_t>(PyBytes_GET_SIZE(name)));
  Py_DECREF(name);
  std::optional<quib::Format> format = quib::format_from_name(path);
  if (!format) Py_RETURN_NONE;
  return PyUnicode_FromString(kFormatNames[static_cast<int>(*format)]);
}

// _main(argv): the quib program, run with `argv` (its first item the name it
// goes by in its messages) on this process's standard streams. The lock is
// released for the whole run, which takes as long as its conversions.
PyObject* py_main(PyObject*, PyObject* arg) {
  PyObject* seq = PySequence_Fast(arg, "argv must be a sequence of str");
  if (seq == nullptr) return nullptr;
  std::vector<std::string> words;
  Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* bytes = nullptr;
    if (!PyUnicode_FSConverter(PySequence_Fast_GET_ITEM(seq, i), &bytes)) {
      Py_DECREF(seq);
      return nullptr;
    }
    words.emplace_back(PyBytes_AS_STRING(bytes), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes)));
    Py_DECREF(bytes);
  }
  Py_DECREF(seq);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int status;
  Py_BEGIN_ALLOW_THREADS status = quib::batch::batch_main(static_cast<int>(words.size()), argv.data());
  Py_END_ALLOW_THREADS return PyLong_FromLong(status);
}

PyMethodDef methods[] = {
    {"_main", py_main, METH_O,
     "_main(argv) -> int\n\nRun the quib program with argv on the standard streams; its exit status."},
    {"convert", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_convert)), METH_VARARGS | METH_KEYWORDS,
     convert_doc},
    {"convert_many", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_convert_many)),
     METH_VARARGS | METH_KEYWORDS, convert_many_doc},
    {"convert_stream", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_convert_stream)),
     METH_VARARGS | METH_KEYWORDS, convert_stream_doc},
    {"detect", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_detect)), METH_VARARGS | METH_KEYWORDS,
     detect_doc},
    {"_format_from_name", py_format_from_name, METH_O,
     "_format_from_name(name) -> 'rtf', 'html', 'text' or None: the format the extension of name selects"},
    {"_convert_fds", py_convert_fds, METH_VARARGS,
     "_convert_fds(in_fd, out_fd, from_, to, font_sizes, exact, charset, wrap, fragment, no_picture_data)\n"
     "    -> (read_errno, write_errno, (charset, how) or None)\n\n"
     "Convert between two open file descriptors; 0 for a side that did not fail."},
    {"_convert_charset", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_convert_charset)),
     METH_VARARGS | METH_KEYWORDS, "_convert_charset(data, from_, to, **options) -> (result, (charset, how) or None)"},
    {"_convert_to_file", py_convert_to_file, METH_VARARGS,
     "_convert_to_file(in_fd, dst, from_, to, font_sizes, exact, charset, wrap, fragment, no_picture_data)\n"
     "    -> (read_errno, write_errno, (charset, how) or None)\n\n"
     "Convert from an open file descriptor into a new file that replaces dst once complete."},
    {nullptr, nullptr, 0, nullptr}};

PyModuleDef module = {PyModuleDef_HEAD_INIT,
                      "quib._quib",
                      "The converter's functions, as the quib package offers them.",
                      -1,
                      methods,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__quib() {
  PyObject* m = PyModule_Create(&module);
  if (m != nullptr && PyModule_AddStringConstant(m, "__version__", QUIB_VERSION) != 0) Py_CLEAR(m);
  return m;
}
