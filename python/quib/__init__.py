"""Conversion of documents between RTF, HTML and plain text.

The conversion carries a small fixed set of attributes across formats (the
document frame, line breaks, centring, font size, bold, italic and emphasis
or underline) and drops every other piece of markup. Text is handled as
single bytes; no character set is converted. The bytes are those of the
quibw32 program.

    convert(data, from_, to)          one document in memory
    convert_many(docs, from_, to)     many, on threads of the library
    convert_file(src, dst)            file to file, formats from the names
    convert_stream(src, dst, ...)     binary file object to file object
    detect(name, data)                the format the quib program reads a file as

Formats are named "rtf", "html" and "text", or given as Format.RTF,
Format.HTML and Format.TEXT.
"""

import enum
import errno
import os
import stat

from ._quib import __version__, _convert_fds, _convert_to_file, convert, convert_many, convert_stream
from ._quib import detect as _detect

# help() names the package, not the extension module, as their home.
for _f in (convert, convert_many, convert_stream):
    _f.__module__ = __name__
del _f

__all__ = ["Format", "convert", "convert_many", "convert_file", "convert_stream", "detect", "__version__"]


class Format(str, enum.Enum):
    """A document format. Each member is also the str of its name."""

    RTF = "rtf"
    HTML = "html"
    TEXT = "text"

    @classmethod
    def from_path(cls, path):
        """The format that the extension of `path` selects, as quibw32 selects it,
        or None.

        The part after the last dot selects the first format whose list
        contains it, searched in the order "rtf", "html htm", "txt": ".rtf" is
        RTF, ".html" and ".htm" HTML, ".txt" plain text, and so are pieces of
        these (".htm", ".tx", an empty extension after a final dot for RTF).
        Names without a dot, other extensions and other cases give None.
        """
        name = os.fsdecode(path)
        dot = name.rfind(".")
        if dot < 0:
            return None
        extension = name[dot + 1:]
        for fmt, names in ((cls.RTF, "rtf"), (cls.HTML, "html htm"), (cls.TEXT, "txt")):
            if extension in names:
                return fmt
        return None


def detect(name, data):
    return Format(_detect(name, data))


detect.__doc__ = _detect.__doc__


def _check_format(value, arg):
    if not isinstance(value, str):
        raise TypeError(f"{arg} must be a str or quib.Format, not {type(value).__name__}")
    if value not in ("rtf", "html", "text"):
        raise ValueError(f"{arg} must be 'rtf', 'html' or 'text', not {value!r}")


def convert_file(src, dst, from_=None, to=None, *, font_sizes=False):
    """Convert the file `src` into the file `dst`.

    src and dst are paths (str, bytes or os.PathLike). A format left as None
    follows from the file's extension as quibw32 chooses it (see
    Format.from_path), RTF in and HTML out where the name selects none. The
    file is streamed through two fixed buffers, in the same memory whatever
    its size, with the interpreter lock released.

    The output is written to a new file beside dst, which replaces dst only
    once the whole document is written (keeping the permissions of the file
    it replaces): when anything fails, an older dst is left as it was. A dst
    that is not a regular file (a device, a pipe) is written in place.

    Raises ValueError when dst is the regular file src (by any name; nothing
    is touched), OSError with the errno and the file's name when a file
    cannot be opened, read or written (FileNotFoundError, IsADirectoryError,
    PermissionError, ...), and ValueError or TypeError for a bad format.
    """
    src_name = os.fspath(src)
    dst_name = os.fspath(dst)
    if from_ is None:
        from_ = Format.from_path(src_name) or Format.RTF
    if to is None:
        to = Format.from_path(dst_name) or Format.HTML
    _check_format(from_, "from_")
    _check_format(to, "to")

    in_fd = os.open(src_name, os.O_RDONLY | os.O_CLOEXEC)
    try:
        in_stat = os.fstat(in_fd)
        if stat.S_ISDIR(in_stat.st_mode):
            raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), src_name)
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
                    _convert_between(in_fd, out_fd, src_name, dst_name, from_, to, font_sizes)
                finally:
                    os.close(out_fd)
                return
        _convert_into_new_file(in_fd, src_name, dst_name, from_, to, font_sizes)
    finally:
        os.close(in_fd)


def _convert_between(in_fd, out_fd, src_name, dst_name, from_, to, font_sizes):
    read_error, write_error = _convert_fds(in_fd, out_fd, from_, to, font_sizes)
    if read_error:
        raise OSError(read_error, os.strerror(read_error), src_name)
    if write_error:
        raise OSError(write_error, os.strerror(write_error), dst_name)


def _convert_into_new_file(in_fd, src_name, dst_name, from_, to, font_sizes):
    # A symbolic link keeps pointing where it did: the file it names is replaced.
    final = os.path.realpath(os.fsdecode(dst_name))
    read_error, write_error = _convert_to_file(in_fd, final, from_, to, font_sizes)
    if read_error:
        raise OSError(read_error, os.strerror(read_error), src_name)
    if write_error:
        raise OSError(write_error, os.strerror(write_error), dst_name)
