# SPDX-License-Identifier: MIT
import enum
import os
from typing import Iterable, List, Literal, NamedTuple, Optional, Protocol, Tuple, Union, overload

__version__: str

class Format(str, enum.Enum):
    RTF = "rtf"
    HTML = "html"
    TEXT = "text"
    MARKDOWN = "markdown"
    @classmethod
    def from_path(cls, path: Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]) -> Optional[Format]: ...

_FormatName = Union[Format, Literal["rtf", "html", "text", "markdown"]]
_BytesLike = Union[bytes, bytearray, memoryview]
_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

class Charset(NamedTuple):
    name: str
    source: Literal["bom", "declared", "detected", "default", "given"]

class _Reader(Protocol):
    def read(self, n: int, /) -> bytes: ...

class _Writer(Protocol):
    def write(self, b: bytes, /) -> Optional[int]: ...

@overload
def convert(data: str, from_: _FormatName = "rtf", to: _FormatName = "html", *, font_sizes: bool = False, exact: bool = False, charset: Optional[str] = None, wrap: int = 0, fragment: bool = False, no_picture_data: bool = False) -> str: ...
@overload
def convert(
    data: _BytesLike, from_: _FormatName = "rtf", to: _FormatName = "html", *, font_sizes: bool = False, exact: bool = False, charset: Optional[str] = None, wrap: int = 0, fragment: bool = False, no_picture_data: bool = False
) -> bytes: ...
@overload
def convert_many(
    docs: Iterable[str],
    from_: _FormatName = "rtf",
    to: _FormatName = "html",
    *,
    font_sizes: bool = False,
    threads: Optional[int] = None,
    exact: bool = False,
    charset: Optional[str] = None,
    wrap: int = 0,
    fragment: bool = False, no_picture_data: bool = False,
) -> List[str]: ...
@overload
def convert_many(
    docs: Iterable[_BytesLike],
    from_: _FormatName = "rtf",
    to: _FormatName = "html",
    *,
    font_sizes: bool = False,
    threads: Optional[int] = None,
    exact: bool = False,
    charset: Optional[str] = None,
    wrap: int = 0,
    fragment: bool = False, no_picture_data: bool = False,
) -> List[bytes]: ...
@overload
def convert_many(
    docs: Iterable[Union[str, _BytesLike]],
    from_: _FormatName = "rtf",
    to: _FormatName = "html",
    *,
    font_sizes: bool = False,
    threads: Optional[int] = None,
    exact: bool = False,
    charset: Optional[str] = None,
    wrap: int = 0,
    fragment: bool = False, no_picture_data: bool = False,
) -> List[Union[str, bytes]]: ...
def convert_file(
    src: _Path,
    dst: _Path,
    from_: Optional[_FormatName] = None,
    to: Optional[_FormatName] = None,
    *,
    font_sizes: bool = False,
    exact: bool = False,
    charset: Optional[str] = None,
    wrap: int = 0,
    fragment: bool = False, no_picture_data: bool = False,
) -> Optional[Charset]: ...
def convert_stream(
    src: _Reader,
    dst: _Writer,
    from_: _FormatName = "rtf",
    to: _FormatName = "html",
    *,
    font_sizes: bool = False,
    exact: bool = False,
    charset: Optional[str] = None,
    wrap: int = 0,
    fragment: bool = False, no_picture_data: bool = False,
) -> Optional[Charset]: ...
@overload
def convert_with_charset(
    data: str, from_: _FormatName = "rtf", to: _FormatName = "html", *, font_sizes: bool = False, exact: bool = False, charset: Optional[str] = None, wrap: int = 0, fragment: bool = False, no_picture_data: bool = False
) -> Tuple[str, Optional[Charset]]: ...
@overload
def convert_with_charset(
    data: _BytesLike, from_: _FormatName = "rtf", to: _FormatName = "html", *, font_sizes: bool = False, exact: bool = False, charset: Optional[str] = None, wrap: int = 0, fragment: bool = False, no_picture_data: bool = False
) -> Tuple[bytes, Optional[Charset]]: ...
def detect(name: _Path, data: Union[bytes, bytearray, memoryview]) -> Format: ...
