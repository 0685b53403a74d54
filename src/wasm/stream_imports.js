// SPDX-License-Identifier: MIT
// The host functions that the streaming module imports from "env": declared
// here so that the linker knows them; the package's loader provides them
// (js/stream.mjs).
mergeInto(LibraryManager.library, {
  quib_stream_read: function (buffer, size) {},
  quib_stream_write: function (bytes, size) {},
});
