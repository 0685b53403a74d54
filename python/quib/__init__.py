# SPDX-License-Identifier: MIT
"""Conversion of documents between RTF, HTML and plain text, and into Markdown.

The conversion carries a small fixed set of attributes across formats (the
document frame, line breaks, centring, font size, bold, italic and emphasis
or underline) and drops every other piece of markup.

By default it is faithful: the document's own text, decoded from its charset
(found as a browser or a word processor finds it, or named with
charset="..."), written as UTF-8 text, an HTML5 document in UTF-8 or RTF in
ASCII. With exact=True it is the exact mode instead: text as single bytes, no
charset converted, the bytes of the quibw32 program.

    convert(data, from_, to)               one document in memory
    convert_with_charset(data, from_, to)  the same, and the charset it was read in
    convert_many(docs, from_, to)          many, on threads of the library
    convert_file(src, dst)                 file to file, formats from the names
    convert_stream(src, dst, ...)          binary file object to file object
    detect(name, data)                     the format the quib program reads a file as

Every function takes the keyword arguments font_sizes, exact, charset (a
WHATWG label, or None to find it), wrap (text output: break lines at spaces
at this many characters; 0 none), fragment (HTML output: the body's
content alone) and no_picture_data (Markdown output: pictures by their alt
text, without their data). convert_file and convert_stream return the Charset the input
was read in, as convert_with_charset does; None in exact mode.

Formats are named "rtf", "html", "text" and "markdown", or given as
Format.RTF, Format.HTML, Format.TEXT and Format.MARKDOWN. Markdown is an
output format of the faithful mode only: as an input, or with exact=True, it
raises ValueError.
"""

import enum
import errno
import os
import stat
from typing import NamedTuple

from . import _quib
from ._quib import __version__, _convert_fds, _convert_to_file, convert, convert_many
from ._quib import detect as _detect
from ._quib import _format_from_name

# help() names the package, not the extension module, as their home.
for _f in (convert, convert_many):
    _f.__module__ = __name__
del _f

__all__ = [
    "Charset",
    "Format",
    "convert",
    "convert_with_charset",
    "convert_many",
    "convert_file",
    "convert_stream",
    "detect",
    "__version__",
]


class Charset(NamedTuple):
    """The charset a faithful conversion read its input in.

    name is the encoding's name as the WHATWG Encoding Standard spells it
    ("UTF-8", "windows-1252", "Shift_JIS", ...); source says how it was
    chosen: "bom" (a byte-order mark), "declared" (the document names it),
    "detected" (guessed from the bytes), "default" (nothing named or found
    it) or "given" (the charset argument).
    """

    name: str
    source: str


def _charset(value):
    return None if value is None else Charset(*value)


def convert_with_charset(data, from_="rtf", to="html", *, font_sizes=False, exact=False, charset=None, wrap=0,
                         fragment=False, no_picture_data=False):
    """Convert as convert() does and return (result, Charset), the Charset
    being what the input was read in (None with exact=True).

    The result has the type of data, as convert() gives it; the keyword
    arguments are convert()'s. The Charset's source tells whether the charset
    came from a byte-order mark, a declaration in the document, the detector,
    the format's default or the charset argument.
    """
    result, read_in = _quib._convert_charset(data, from_, to, font_sizes=font_sizes, exact=exact, charset=charset,
                                             wrap=wrap, fragment=fragment, no_picture_data=no_picture_data)
    return result, _charset(read_in)


def convert_stream(src, dst, from_="rtf", to="html", *, font_sizes=False, exact=False, charset=None, wrap=0,
                   fragment=False, no_picture_data=False):
    """Convert from one binary file object to another, chunk by chunk, and
    return the Charset the input was read in (None with exact=True).

    src is anything with read(n) returning bytes, dst anything with write(b);
    memory stays the same whatever the size of the document. A write that
    returns a count smaller than it was given (a raw file) gets the rest
    again. Neither file is closed or flushed. An exception raised by read or
    write propagates, and after it nothing more is read or written. The
    keyword arguments are those of convert().
    """
    return _charset(_quib.convert_stream(src, dst, from_, to, font_sizes=font_sizes, exact=exact, charset=charset,
                                         wrap=wrap, fragment=fragment, no_picture_data=no_picture_data))


class Format(str, enum.Enum):
    """A document format. Each member is also the str of its name."""

    RTF = "rtf"
    HTML = "html"
    TEXT = "text"
    MARKDOWN = "markdown"

    @classmethod
    def from_path(cls, path):
        """The format that the extension of `path` selects, as quibw32 selects it,
        or None.

        The part after the last dot selects the first format whose list
        contains it, searched in the order "rtf", "html htm", "txt": ".rtf" is
        RTF, ".html" and ".htm" HTML, ".txt" plain text, and so are pieces of
        these (".htm", ".tx", an empty extension after a final dot for RTF).
        ".md" and ".markdown" are Markdown. Names without a dot, other
        extensions and other cases give None.
        """
        name = os.fsdecode(path)
        dot = name.rfind(".")
        if dot < 0:
            return None
        extension = name[dot + 1:]
        for fmt, names in ((cls.RTF, "rtf"), (cls.HTML, "html htm"), (cls.TEXT, "txt")):
            if extension in names:
                return fmt
        if extension in ("md", "markdown"):
            return cls.MARKDOWN
        return None


def detect(name, data):
    return Format(_detect(name, data))


detect.__doc__ = _detect.__doc__


def _check_format(value, arg):
    if not isinstance(value, str):
        raise TypeError(f"{arg} must be a str or quib.Format, not {type(value).__name__}")
    if value not in ("rtf", "html", "text", "markdown"):
        raise ValueError(f"{arg} must be 'rtf', 'html', 'text' or 'markdown', not {value!r}")


def convert_file(src, dst, from_=None, to=None, *, font_sizes=False, exact=False, charset=None, wrap=0,
                 fragment=False, no_picture_data=False):
    """Convert the file `src` into the file `dst`.

    src and dst are paths (str, bytes or os.PathLike). A format left as None
    is found as the quib program finds it: the input's from its extension
    (.rtf; .html, .htm, .xhtml; .txt, .text, in any case), else from its
    first bytes (see detect()); the output's from its extension, else HTML.
    The file is streamed through two fixed buffers, in the same memory
    whatever its size, with the interpreter lock released.

    The output is written to a new file beside dst, which replaces dst only
    once the whole document is written (keeping the permissions of the file
    it replaces): when anything fails, an older dst is left as it was. A dst
    that is not a regular file (a device, a pipe) is written in place.

    Raises ValueError when dst is the regular file src (by any name; nothing
    is touched), OSError with the errno and the file's name when a file
    cannot be opened, read or written (FileNotFoundError, IsADirectoryError,
    PermissionError, ...), and ValueError or TypeError for a bad format.
    The keyword arguments are those of convert(); the result is the Charset
    the input was read in (None with exact=True).
    """
    src_name = os.fspath(src)
    dst_name = os.fspath(dst)
    if from_ is not None:
        _check_format(from_, "from_")
    if to is None:
        to = Format(_format_from_name(dst_name) or Format.HTML)
    _check_format(to, "to")
    options = (font_sizes, exact, charset, wrap, fragment, no_picture_data)

    in_fd = os.open(src_name, os.O_RDONLY | os.O_CLOEXEC)
    try:
        in_stat = os.fstat(in_fd)
        if stat.S_ISDIR(in_stat.st_mode):
            raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), src_name)
        if from_ is None:
            from_ = _format_from_name(src_name)
        if from_ is None:
            in_fd, from_ = _detect_from_bytes(in_fd, in_stat, src_name)
        try:
            out_stat = os.stat(dst_name)
        except FileNotFoundError:
            out_stat = None
        if out_stat is not None:
            same = (out_stat.st_dev, out_stat.st_ino) == (in_stat.st_dev, in_stat.st_ino)
            if same and stat.S_ISREG(in_stat.st_mode):
                raise ValueError(f"dst is src: {dst_name!r} is the file being read")
            if stat.S_ISDIR(out_stat.st_mode):
                raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), dst_name)
            if not stat.S_ISREG(out_stat.st_mode):
                out_fd = os.open(dst_name, os.O_WRONLY | os.O_CLOEXEC)
                try:
                    return _convert_between(in_fd, out_fd, src_name, dst_name, from_, to, options)
                finally:
                    os.close(out_fd)
        return _convert_into_new_file(in_fd, src_name, dst_name, from_, to, options)
    finally:
        os.close(in_fd)


def _detect_from_bytes(in_fd, in_stat, src_name):
    # The first bytes of a regular file are read where they stand; those of
    # a pipe or a device can be read once only, so the input is read whole
    # into a file in memory, which then stands in for it.
    if stat.S_ISREG(in_stat.st_mode):
        try:
            return in_fd, detect(src_name, os.pread(in_fd, 4096, 0))
        except OSError as e:
            raise OSError(e.errno, e.strerror, src_name) from None
    copy = os.memfd_create("quib-input", os.MFD_CLOEXEC)
    try:
        while True:
            try:
                chunk = os.read(in_fd, 1 << 16)
            except OSError as e:
                raise OSError(e.errno, e.strerror, src_name) from None
            if not chunk:
                break
            os.write(copy, chunk)
        head = os.pread(copy, 4096, 0)
        os.lseek(copy, 0, os.SEEK_SET)
    except BaseException:
        os.close(copy)
        raise
    os.close(in_fd)
    return copy, detect(src_name, head)


def _convert_between(in_fd, out_fd, src_name, dst_name, from_, to, options):
    read_error, write_error, charset = _convert_fds(in_fd, out_fd, from_, to, *options)
    if read_error:
        raise OSError(read_error, os.strerror(read_error), src_name)
    if write_error:
        raise OSError(write_error, os.strerror(write_error), dst_name)
    return _charset(charset)


def _convert_into_new_file(in_fd, src_name, dst_name, from_, to, options):
    # A symbolic link keeps pointing where it did: the file it names is replaced.
    final = os.path.realpath(os.fsdecode(dst_name))
    read_error, write_error, charset = _convert_to_file(in_fd, final, from_, to, *options)
    if read_error:
        raise OSError(read_error, os.strerror(read_error), src_name)
    if write_error:
        raise OSError(write_error, os.strerror(write_error), dst_name)
    return _charset(charset)
