// The page's side of the core's host: each call goes to the pageHost object
// that the core was made with (createD88Core({pageHost})), in the worker or
// under Node.
mergeInto(LibraryManager.library, {
  d88page_input_length: function () {
    return Module.pageHost.inputLength();
  },
  d88page_read_input: function (offset, dest, length) {
    try {
      return Module.pageHost.readInput(offset, HEAPU8.subarray(dest, dest + length));
    } catch (e) {
      return -1;
    }
  },
  d88page_output: function (stream, bytes, length) {
    Module.pageHost.output(stream, HEAPU8.subarray(bytes, bytes + length));
  },
  // 0, or an errno of the core's C library (ENOSPC: the page holds no more).
  d88page_file_written: function (path, bytes, length) {
    return Module.pageHost.fileWritten(UTF8ToString(path), HEAPU8.subarray(bytes, bytes + length)) | 0;
  },
  // A map line is long (some 20 KB): decoded at its length, without
  // looking for its end byte by byte.
  d88page_map_line: function (bytes, length) {
    if (!Module.mapLineDecoder) Module.mapLineDecoder = new TextDecoder();
    Module.pageHost.mapLine(Module.mapLineDecoder.decode(HEAPU8.subarray(bytes, bytes + length)));
  },
});
