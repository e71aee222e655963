// The ZIP of the files that a run wrote, made with fflate's streaming Zip:
// each file stored as it is (ZipPassThrough), under the path the core wrote
// it to (UTF-8), in the order given; no entries for folders. Returns the
// ZIP's bytes as a list of chunks, for a Blob.
//
//   d88ZipChunks(fflate, [[path, ArrayBuffer or Uint8Array], ...])
function d88ZipChunks(fflate, files) {
  "use strict";
  // fflate sets the UTF-8 flag (general purpose bit 11) only on names that
  // are not ASCII; every name here is UTF-8, so the flag goes on every
  // entry, in its local header and in the central directory.
  var UTF8_FLAG_HIGH = 0x08;  // bit 11 of the little-endian flag word: bit 3 of its second byte

  function markLocal(chunk) {
    if (chunk.length >= 30 && chunk[0] === 0x50 && chunk[1] === 0x4b && chunk[2] === 0x03 && chunk[3] === 0x04 &&
        chunk.length === 30 + (chunk[26] | (chunk[27] << 8)) + (chunk[28] | (chunk[29] << 8))) {
      chunk[7] |= UTF8_FLAG_HIGH;
    }
  }

  function markCentral(chunk) {
    var view = new DataView(chunk.buffer, chunk.byteOffset, chunk.byteLength);
    var at = 0;
    while (at + 46 <= chunk.length && view.getUint32(at, true) === 0x02014b50) {
      chunk[at + 9] |= UTF8_FLAG_HIGH;
      at += 46 + view.getUint16(at + 28, true) + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
    }
  }

  var chunks = [];
  var failure = null;
  var data = null;  // the bytes of the entry being added
  var zip = new fflate.Zip(function (error, chunk, final) {
    if (error) {
      failure = error;
      return;
    }
    // fflate's own chunks are the local headers, the data descriptors and,
    // last, the central directory; the file's bytes pass through untouched.
    if (chunk !== data) {
      if (final) markCentral(chunk);
      else markLocal(chunk);
    }
    chunks.push(chunk);
  });
  files.forEach(function (file) {
    var entry = new fflate.ZipPassThrough(file[0]);
    data = file[1] instanceof Uint8Array ? file[1] : new Uint8Array(file[1]);
    zip.add(entry);
    entry.push(data, true);
  });
  data = null;
  zip.end();
  if (failure) throw failure;
  return chunks;
}

if (typeof module === "object" && module.exports) module.exports = d88ZipChunks;
