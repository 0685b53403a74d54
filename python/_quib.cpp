// quib._quib: the converter for Python, on the plain CPython API.
//
// Every function converts its arguments while it holds the interpreter lock,
// releases the lock for the conversion itself, and raises Python's own
// exceptions. Conversions that call back into Python (convert_stream) take
// the lock again only for the duration of each call.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#ifdef __linux__
#include <sched.h>
#endif
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "convert/convert.h"
#include "quib/quib.h"

namespace {

constexpr const char* kFormatNames[] = {"rtf", "html", "text"};

// Reads a format argument: a str (a quib.Format is one) naming a format.
bool parse_format(PyObject* value, const char* arg, quib::Format* format) {
  if (!PyUnicode_Check(value)) {
    PyErr_Format(PyExc_TypeError, "%s must be a str or quib.Format, not %.100s", arg, Py_TYPE(value)->tp_name);
    return false;
  }
  for (int f = 0; f < 3; ++f) {
    if (PyUnicode_CompareWithASCIIString(value, kFormatNames[f]) == 0) {
      *format = static_cast<quib::Format>(f);
      return true;
    }
  }
  PyErr_Format(PyExc_ValueError, "%s must be 'rtf', 'html' or 'text', not %R", arg, value);
  return false;
}

// One document as the library sees it: its bytes, which stay valid as long as
// the object is held, and whether it came as a str.
struct Document {
  std::string_view bytes;
  bool is_str = false;
  Py_buffer view{};     // held for a bytes-like document
  PyObject* encoded{};  // held for a str that UTF-8 cannot encode strictly

  Document() = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document() {
    if (view.obj != nullptr) PyBuffer_Release(&view);
    Py_XDECREF(encoded);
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
    return true;
  }

  // The converted document as the same kind of object as the input.
  PyObject* result(const std::string& out) const {
    auto n = static_cast<Py_ssize_t>(out.size());
    return is_str ? PyUnicode_DecodeUTF8(out.data(), n, "surrogateescape") : PyBytes_FromStringAndSize(out.data(), n);
  }
};

// The formats and options of a conversion, from the arguments from_, to
// (either null for its default) and font_sizes.
struct Pairing {
  quib::Format from = quib::Format::rtf;
  quib::Format to = quib::Format::html;
  quib::Options options;

  bool parse(PyObject* from_obj, PyObject* to_obj, int font_sizes) {
    if (from_obj != nullptr && !parse_format(from_obj, "from_", &from)) return false;
    if (to_obj != nullptr && !parse_format(to_obj, "to", &to)) return false;
    options.font_sizes = font_sizes != 0;
    return true;
  }
};

PyDoc_STRVAR(convert_doc,
             "convert($module, /, data, from_='rtf', to='html', *, font_sizes=False)\n--\n\n"
             "Convert one document held in memory and return the converted document.\n\n"
             "data is bytes, bytearray or memoryview (the result is bytes) or str (the\n"
             "result is str: encoded and decoded as UTF-8 with surrogateescape, so that\n"
             "no byte is lost). from_ and to are 'rtf', 'html' or 'text', or a\n"
             "quib.Format. font_sizes takes font sizes from RTF input (\\fs).\n\n"
             "Raises ValueError for an unknown format name and TypeError for an\n"
             "argument of the wrong type.\n\n"
             ">>> quib.convert(b'{\\\\rtf1 \\\\b Hi\\\\par\\n}')\n"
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
PyObject* convert_to_bytes(const Document& doc, const Pairing& p) {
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
    converted = quib::convert_into(doc.bytes, p.from, p.to, p.options, buf, written);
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

PyObject* py_convert(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"data", "from_", "to", "font_sizes", nullptr};
  PyObject* data = nullptr;
  PyObject* from_obj = nullptr;
  PyObject* to_obj = nullptr;
  int font_sizes = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OO$p:convert", const_cast<char**>(keywords), &data, &from_obj,
                                   &to_obj, &font_sizes)) {
    return nullptr;
  }
  Pairing p;
  if (!p.parse(from_obj, to_obj, font_sizes)) return nullptr;
  Document doc;
  if (!doc.take(data, "data")) return nullptr;
  // A small document is converted through the library's buffer on the stack
  // and copied once: cheaper than room of a stream buffer made for it.
  if (!doc.is_str && doc.bytes.size() >= quib::kOutputSlack) return convert_to_bytes(doc, p);
  std::string out;
  bool no_memory = false;
  PyThreadState* thread = PyEval_SaveThread();
  try {
    out = quib::convert(doc.bytes, p.from, p.to, p.options);
  } catch (const std::bad_alloc&) {
    no_memory = true;
  }
  PyEval_RestoreThread(thread);
  if (no_memory) return PyErr_NoMemory();
  return doc.result(out);
}

// The cores this process may run on.
unsigned usable_cores() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

// convert_many: the documents go to threads of the library, which take them
// in order, a run of them at a time. Meanwhile the calling thread turns each
// finished run into Python objects, taking the interpreter lock for that
// alone, so that the copying overlaps the conversions instead of following
// them.
struct Batch {
  enum : unsigned char { kPending, kDone, kNoMemory };

  const std::vector<Document>& docs;
  Pairing pairing;
  // Documents per run: enough that waiting for a run is rare.
  std::size_t run_size = 64;
  std::size_t runs = (docs.size() + run_size - 1) / run_size;
  std::vector<std::string> outs = std::vector<std::string>(docs.size());
  std::unique_ptr<std::atomic<unsigned char>[]> state = std::make_unique<std::atomic<unsigned char>[]>(runs);
  std::atomic<std::size_t> next{0};

  void work() {
    for (std::size_t r; (r = next.fetch_add(1, std::memory_order_relaxed)) < runs;) {
      unsigned char result = kDone;
      try {
        for (std::size_t i = r * run_size; i < docs.size() && i < (r + 1) * run_size; ++i) {
          outs[i] = quib::convert(docs[i].bytes, pairing.from, pairing.to, pairing.options);
        }
      } catch (const std::bad_alloc&) {
        result = kNoMemory;
      }
      state[r].store(result, std::memory_order_release);
      state[r].notify_one();
    }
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
    if (pool.empty()) work();
    PyEval_RestoreThread(thread);

    PyObject* list = PyList_New(static_cast<Py_ssize_t>(n));
    for (std::size_t r = 0; list != nullptr && r < runs; ++r) {
      if (state[r].load(std::memory_order_acquire) == kPending) {
        thread = PyEval_SaveThread();
        state[r].wait(kPending, std::memory_order_acquire);
        PyEval_RestoreThread(thread);
      }
      bool done = state[r].load(std::memory_order_acquire) == kDone;
      for (std::size_t i = r * run_size; list != nullptr && i < n && i < (r + 1) * run_size; ++i) {
        PyObject* item = done ? docs[i].result(outs[i]) : PyErr_NoMemory();
        std::string().swap(outs[i]);
        if (item == nullptr) {
          Py_CLEAR(list);
        } else {
          PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
        }
      }
      // Ctrl-C stops a long batch between two runs.
      if (list != nullptr && PyErr_CheckSignals() != 0) Py_CLEAR(list);
    }
    // After a failure the runs not yet taken are left alone.
    next = runs;
    thread = PyEval_SaveThread();
    for (std::thread& t : pool) t.join();
    PyEval_RestoreThread(thread);
    return list;
  }
};

PyDoc_STRVAR(convert_many_doc,
             "convert_many($module, /, docs, from_='rtf', to='html', *, font_sizes=False,\n"
             "             threads=None)\n--\n\n"
             "Convert many documents at once and return a list of the results, in order.\n\n"
             "docs is any iterable of documents, each as convert() takes it (bytes-like or\n"
             "str), and each result has the type of its document. The documents are\n"
             "converted on `threads` threads of the library (None: one per core this\n"
             "process may use) without the interpreter lock, which the calling thread\n"
             "takes only to turn finished outputs into Python objects.\n\n"
             ">>> quib.convert_many([b'a\\n', 'b'], 'text', 'html', threads=2)\n"
             "[b'<html>\\na<br>\\n</html>\\n', '<html>\\nb</html>\\n']");

PyObject* py_convert_many(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"docs", "from_", "to", "font_sizes", "threads", nullptr};
  PyObject* docs_obj = nullptr;
  PyObject* from_obj = nullptr;
  PyObject* to_obj = nullptr;
  PyObject* threads_obj = Py_None;
  int font_sizes = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OO$pO:convert_many", const_cast<char**>(keywords), &docs_obj,
                                   &from_obj, &to_obj, &font_sizes, &threads_obj)) {
    return nullptr;
  }
  Pairing p;
  if (!p.parse(from_obj, to_obj, font_sizes)) return nullptr;
  std::size_t threads = usable_cores();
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
    list = Batch{docs, p}.run(threads);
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

PyDoc_STRVAR(convert_stream_doc,
             "convert_stream($module, /, src, dst, from_='rtf', to='html', *,\n"
             "               font_sizes=False)\n--\n\n"
             "Convert from one binary file object to another, chunk by chunk.\n\n"
             "src is anything with read(n) returning bytes, dst anything with write(b);\n"
             "memory stays the same whatever the size of the document. A write that\n"
             "returns a count smaller than it was given (a raw file) gets the rest\n"
             "again. Neither file is closed or flushed. An exception raised by read or\n"
             "write propagates, and after it nothing more is read or written.");

PyObject* py_convert_stream(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"src", "dst", "from_", "to", "font_sizes", nullptr};
  PyObject* src = nullptr;
  PyObject* dst = nullptr;
  PyObject* from_obj = nullptr;
  PyObject* to_obj = nullptr;
  int font_sizes = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|OO$p:convert_stream", const_cast<char**>(keywords), &src, &dst,
                                   &from_obj, &to_obj, &font_sizes)) {
    return nullptr;
  }
  Pairing p;
  if (!p.parse(from_obj, to_obj, font_sizes)) return nullptr;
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
  Py_RETURN_NONE;
}

// _convert_fds: between two open descriptors, with the lock released for the
// whole run. Each side keeps the errno of its first failure.
struct FdStream {
  int fd;
  int error = 0;

  static std::ptrdiff_t read_fn(void* context, char* buffer, std::size_t size) {
    auto* self = static_cast<FdStream*>(context);
    for (;;) {
      ssize_t n = ::read(self->fd, buffer, size);
      if (n >= 0) return n;
      if (errno != EINTR) {
        self->error = errno;
        return -1;
      }
    }
  }

  static bool write_fn(void* context, const char* bytes, std::size_t size) {
    auto* self = static_cast<FdStream*>(context);
    while (size > 0) {
      ssize_t n = ::write(self->fd, bytes, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        self->error = n < 0 ? errno : EIO;
        return false;
      }
      bytes += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
};

PyObject* py_convert_fds(PyObject*, PyObject* args) {
  int in_fd = -1;
  int out_fd = -1;
  PyObject* from_obj = nullptr;
  PyObject* to_obj = nullptr;
  int font_sizes = 0;
  if (!PyArg_ParseTuple(args, "iiOOp:_convert_fds", &in_fd, &out_fd, &from_obj, &to_obj, &font_sizes)) return nullptr;
  Pairing p;
  if (!p.parse(from_obj, to_obj, font_sizes)) return nullptr;
  FdStream in{in_fd};
  FdStream out{out_fd};
  quib::StreamResult result;
  PyThreadState* thread = PyEval_SaveThread();
  result = quib::convert(quib::Source{FdStream::read_fn, &in}, quib::Sink{FdStream::write_fn, &out}, p.from, p.to,
                         p.options);
  PyEval_RestoreThread(thread);
  if (!result.read_ok && in.error == 0) in.error = EIO;
  if (!result.write_ok && out.error == 0) out.error = EIO;
  return Py_BuildValue("(ii)", in.error, out.error);
}

PyMethodDef methods[] = {
    {"convert", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_convert)), METH_VARARGS | METH_KEYWORDS,
     convert_doc},
    {"convert_many", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_convert_many)),
     METH_VARARGS | METH_KEYWORDS, convert_many_doc},
    {"convert_stream", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_convert_stream)),
     METH_VARARGS | METH_KEYWORDS, convert_stream_doc},
    {"_convert_fds", py_convert_fds, METH_VARARGS,
     "_convert_fds(in_fd, out_fd, from_, to, font_sizes) -> (read_errno, write_errno)\n\n"
     "Convert between two open file descriptors; 0 for a side that did not fail."},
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
